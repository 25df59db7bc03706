// selvar: scans a GDSII file and writes its .ssn scan report.
#include "companions/selvar/selvar.h"
#include "support/replacing_file.h"

int main(int argc, char** argv) {
  // A file-size limit makes the report's write fail (the scan then fails and says why)
  // instead of killing the scanner half way.
  kavrinth::IgnoreFileSizeSignal();
  // Interrupted, it leaves no half report beside the one it was to replace.
  kavrinth::RemoveTemporariesOnSignal();
  kavrinth::RunSelvar(argc, argv);
}
