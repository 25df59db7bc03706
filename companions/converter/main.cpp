// ferolt and mistrel: one source built twice; KAVRINTH_CONVERTER_MISTREL picks the program.
#include "companions/converter/converter.h"
#include "support/replacing_file.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (the conversion then fails and says why) instead
  // of killing the converter half way.
  kavrinth::IgnoreFileSizeSignal();
  // Ended by a signal, it leaves no half PG file beside the one it was to replace.
  kavrinth::RemoveTemporariesOnSignal();
  kavrinth::RunConverter(KAVRINTH_CONVERTER_MISTREL ? kavrinth::ConverterKind::kMistrel
                                                    : kavrinth::ConverterKind::kFerolt,
                         argc, argv);
}
