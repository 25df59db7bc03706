// Plot Setup and Page Setup dialogs.
#include "companions/plendo/setup_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "companions/plendo/plot_values.h"
#include "gdsii/encoding.h"
#include "viewer/plot/plot_settings.h"

namespace kavrinth {
namespace {

// Both dialogs read and store every one of their values in this one section of the configuration,
// Page Setup's paper values included.
constexpr const char* kSection = "plendo";

// The stored value of the key, or the fallback when GetPlotValue finds none; a value stored as
// empty comes back empty, not as the fallback.
std::string Value(const std::string& config, const char* key, const char* fallback) {
  return GetPlotValue(kSection, key, config).value_or(fallback);
}

// strtod reads the leading real and ignores what follows: text with no number gives 0, and "nan"
// or "inf" give a NaN or an infinity, which StoredValues::Real then turns away through
// GdsReal8Holds.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The integer of the text as the viewer reads it (beyond 32 bits: the nearest 32-bit one).
int Integer(const std::string& text) {
  // strtoll stops at the first non-digit, so "300.7" gives 300 and text with no digits gives 0; a
  // value beyond long long saturates, and the clamp then brings it to 32 bits, e.g. "40000000000"
  // gives 2147483647.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return int(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A form row whose field carries its label as accessible name.
template <typename Field>
Field* AddRow(QFormLayout* form, const QString& label, Field* field) {
  // The accessible name is what StoredValues puts into its messages to name the field, and what
  // the tests look fields up by.
  field->setAccessibleName(label);
  form->addRow(label, field);
  return field;
}

// The range and decimals chosen here decide when StoredValues::Real reports a stored value as not
// shown: the box clamps to the range and rounds to the decimals.
QDoubleSpinBox* RealField(double minimum, double maximum, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setRange(minimum, maximum);
  box->setDecimals(decimals);
  return box;
}

// Ten significant digits in 'g' form give the shortest text for ordinary values: 0.01 gives
// "0.01", 1e6 gives "1000000", 1e-30 gives "1e-30".
QString Text(double value) { return QString::number(value, 'g', 10); }

// The stored values the dialog puts into its fields. A value that a field cannot show as it
// is would otherwise be changed without a word and stored so on OK: each one is named, with
// what its field shows instead, in a message over the dialog as it opens.
class StoredValues {
 public:
  // A real: one the plot file cannot hold (not a number, beyond the largest real, nearer 0
  // than the smallest it keeps) gives the field the value the plot takes without one; one
  // outside the field's range or finer than its decimals the nearest the field shows.
  void Real(QDoubleSpinBox* box, const char* key, const std::string& text, double fallback) {
    const double value = Number(text);
    // The plot-file check comes first: an unholdable value is never put into the box, and the
    // message shows the fallback as the box holds it after its own clamping.
    if (!GdsReal8Holds(value)) {
      box->setValue(fallback);
      NotHeld(box, key, text, Text(box->value()));
      return;
    }
    box->setValue(value);
    // setValue clamps into the range and rounds to the decimals, so reading back a different value
    // catches both: PGSCALE=2e6 reads back 1000000 in a 0 to 1e6 field and is named with that
    // range.
    if (box->value() != value) {
      NotShown(box, key, text,
               QString("%1 to %2, %3 decimals")
                   .arg(Text(box->minimum()), Text(box->maximum()))
                   .arg(box->decimals()),
               Text(box->value()));
    }
  }
  // An integer, which the plot file holds when held is set.
  void Integer(QSpinBox* box, const char* key, const std::string& text, int value, bool held,
               int fallback) {
    // The caller decides what the plot holds, e.g. a DPI outside kMinPlotDpi to kMaxPlotDpi; such
    // a value gets the fallback without being tried in the box.
    if (!held) {
      box->setValue(fallback);
      NotHeld(box, key, text, QString::number(box->value()));
      return;
    }
    box->setValue(value);
    // A held value the box clamps is named with the box's range: PLTYPE "HPGL 24:mono" gives 24
    // pens, which a 1 to 16 box shows as 16.
    if (box->value() != value) {
      NotShown(box, key, text, QString("%1 to %2").arg(box->minimum()).arg(box->maximum()),
               QString::number(box->value()));
    }
  }
  // A choice: the item whose data is the value, or the fallback item when none is.
  void Choice(QComboBox* box, const char* key, const std::string& text, const QString& value,
              int fallback) {
    // findData matches the item data, not its text: the paper items carry their one-letter code,
    // the unit items their name. The fallback is an item index, used when nothing matches.
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : fallback);
    if (index < 0) {
      notes_ << QString("The plot value %1=%2 is not one %3 offers; it shows %4 instead.")
                    .arg(key, QString::fromStdString(text), box->accessibleName(),
                         box->currentText());
    }
  }
  // A message the caller words itself, for cases the three field kinds do not cover: a missing
  // printer, a PLTYPE without its pens, a fractional DPI.
  void Note(const QString& text) { notes_ << text; }
  // Once the dialog is shown, the message naming what its fields show instead.
  void SayWhenShown(QDialog* dialog) const {
    if (notes_.isEmpty()) return;
    const QString text =
        notes_.join("\n") +
        "\n\nOK stores the values the dialog shows; Cancel leaves the file as it is.";
    // A zero timer runs from the event loop that exec() starts, so the box comes over the dialog
    // once it shows; the text is copied now, so notes added after this call are not in it. With
    // the dialog as context, the call is dropped if the dialog is gone first.
    QTimer::singleShot(
        0, dialog, [dialog, text] { QMessageBox::warning(dialog, dialog->windowTitle(), text); });
  }

 private:
  // Message for a value the plot file cannot hold, naming the field by its accessible name.
  void NotHeld(QWidget* box, const char* key, const std::string& text, const QString& shown) {
    notes_ << QString("The plot value %1=%2 cannot be held in the plot file; %3 shows %4 instead.")
                  .arg(key, QString::fromStdString(text), box->accessibleName(), shown);
  }
  // Message for a held value the field changed, with the field's range, and its decimals for
  // reals.
  void NotShown(QWidget* box, const char* key, const std::string& text, const QString& range,
                const QString& shown) {
    notes_ << QString("The plot value %1=%2 cannot be shown in %3 (%4); it shows %5 instead.")
                  .arg(key, QString::fromStdString(text), box->accessibleName(), range, shown);
  }
  // One entry per named value, in the order the fields were filled, which is the order the message
  // lists them in.
  QStringList notes_;
};

// Writes the pairs in order and stops at the first that fails, with one warning naming the file;
// the keys written before it stay written. False makes the set-up entry point return 1.
bool Store(QWidget* parent, const std::string& config,
           const std::vector<std::pair<const char*, std::string>>& values) {
  for (const auto& [key, value] : values) {
    if (!SetPlotValue(kSection, key, config, value)) {
      QMessageBox::warning(parent, "Plot", QString("Cannot write %1.").arg(config.c_str()));
      return false;
    }
  }
  return true;
}

}  // namespace

// False on Cancel, when nothing is written, or when a write fails; true only once every value is
// stored.
bool RunPlotSetupDialog(QWidget* parent, const std::string& config) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Plot Setup");
  dialog.setObjectName("PlotSetupDialog");
  // The layout and every widget added to it become children of the dialog and are deleted with it
  // when this function returns.
  auto* form = new QFormLayout(&dialog);
  auto* output = AddRow(form, "Output", new QComboBox);
  output->addItem("PDF file");
  // Item 0 is always the PDF file; the installed printers follow it.
  output->addItems(QPrinterInfo::availablePrinterNames());
  StoredValues stored;
  const QString printer = QString::fromStdString(Value(config, kPrinterKey, ""));
  // Only an index above 0 counts, so only a listed printer is chosen; any other stored printer
  // leaves item 0 with a note, and OK then stores an empty printer, which the plot takes as a PDF
  // file.
  if (!printer.isEmpty() && output->findText(printer) > 0) {
    output->setCurrentIndex(output->findText(printer));
  } else if (!printer.isEmpty()) {
    stored.Note(QString("The printer %1 (%2) is not there; Output shows PDF file instead.")
                    .arg(printer, kPrinterKey));
  }
  // An empty value stays empty and shows the placeholder; the plot then writes vexil-plot.pdf in
  // the documents folder, or the home folder when there is none.
  auto* file = new QLineEdit(QString::fromStdString(Value(config, kPlotFileKey, "")));
  file->setAccessibleName("PDF file");
  file->setPlaceholderText("vexil-plot.pdf in the documents folder");
  auto* browse = new QPushButton("Browse...");
  browse->setAccessibleName("Browse...");
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(file);
  file_row->addWidget(browse);
  form->addRow("PDF file", file_row);
  // The by-reference capture holds because the dialog runs modally inside this function.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString name =
        QFileDialog::getSaveFileName(&dialog, "PDF file", file->text(), "PDF (*.pdf)");
    // A cancelled file dialog gives an empty name, leaving the field as it was.
    if (!name.isEmpty()) file->setText(name);
  });
  // A stored value the plot cannot use is replaced as the plot replaces it.
  const PlotSettings plot;
  // "PLTYPE" is "<plotter> <pens>:<colours>": the dialog sets the pens and keeps the rest.
  const std::string pltype = Value(config, "PLTYPE", "PDF 8:colour");
  // Worked split of "HPGL 24:mono": colon 7, head "HPGL 24", blank 4, plotter "HPGL", colours
  // ":mono", pens 24. "HPGL" alone gives plotter "HPGL", colours ":colour", pens 2; an empty value
  // gives plotter "PDF".
  const size_t colon = pltype.find(':');
  const std::string head = pltype.substr(0, colon);
  const size_t blank = head.find(' ');
  const std::string plotter = blank != std::string::npos ? head.substr(0, blank)
                              : head.empty()             ? "PDF"
                                                         : head;
  const std::string colours = colon != std::string::npos ? pltype.substr(colon) : ":colour";
  auto* pens = AddRow(form, "Pens", new QSpinBox);
  pens->setRange(1, kMaxPlotPens);
  // Marked as always held, so only the box's own range can change the pens; the value 2 is taken
  // when head has no blank.
  stored.Integer(pens, "PLTYPE", pltype,
                 blank == std::string::npos ? 2 : Integer(head.substr(blank + 1)), true, 2);
  // Either part missing makes OK store a rebuilt PLTYPE; the note spells it out, e.g. "HPGL"
  // becomes "HPGL 2:colour".
  if (colon == std::string::npos || blank == std::string::npos) {
    stored.Note(
        QString("The plot value PLTYPE=%1 does not give its pens as \"plotter "
                "pens:colours\"; OK stores PLTYPE=%2.")
            .arg(QString::fromStdString(pltype),
                 QString::fromStdString(plotter + " " + std::to_string(pens->value()) + colours)));
  }
  // Split at the first space into line weight and fill line weight; with no space the whole text
  // is the line weight and the fill weight reads "0.003".
  const std::string weights = Value(config, "LNWEIGHT", "0.006 0.003");
  const size_t space = weights.find(' ');
  auto* line = AddRow(form, "Line weight", RealField(0, 10, 4));
  stored.Real(line, "LNWEIGHT", weights.substr(0, space), plot.line_weight);
  auto* fill_line = AddRow(form, "Fill line weight", RealField(0, 10, 4));
  stored.Real(fill_line, "LNWEIGHT",
              space == std::string::npos ? "0.003" : weights.substr(space + 1),
              plot.fill_line_weight);
  auto* dpi = AddRow(form, "DPI", new QSpinBox);
  // The box range need not match the plot's limits: a value the plot accepts but outside 72 to
  // 2400 is clamped and named by NotShown, one the plot rejects gets plot.dpi.
  dpi->setRange(72, 2400);
  const std::string dpi_text = Value(config, "DPI", "300");
  const int dpi_value = Integer(dpi_text);
  stored.Integer(dpi, "DPI", dpi_text, dpi_value,
                 dpi_value >= kMinPlotDpi && dpi_value <= kMaxPlotDpi, plot.dpi);
  // "300.7" reads as 300, which is held and shown unchanged, so only this note tells of the
  // dropped fraction; the equality test keeps a value that was already replaced or clamped from
  // being named twice.
  if (!IsWholePlotNumber(dpi_text) && dpi->value() == dpi_value) {
    stored.Note(QString("The plot value DPI=%1 is not a whole number; DPI shows %2 instead.")
                    .arg(QString::fromStdString(dpi_text))
                    .arg(dpi->value()));
  }
  auto* scale = AddRow(form, "Scale (0 fits the page)", RealField(0, 1e6, 6));
  // The fallback 0 is the scale that fits the plot to the page.
  stored.Real(scale, "PGSCALE", Value(config, "PGSCALE", "0"), 0);
  const std::string origin = Value(config, "ORIGIN", "0,0");
  // Split at the first comma; with no comma the whole text is X and Y reads "0". "1e300,nan" gives
  // two unholdable values, both replaced with 0.
  const size_t comma = origin.find(',');
  auto* origin_x = AddRow(form, "Origin X", RealField(-1e6, 1e6, 4));
  stored.Real(origin_x, "ORIGIN", origin.substr(0, comma), 0);
  auto* origin_y = AddRow(form, "Origin Y", RealField(-1e6, 1e6, 4));
  stored.Real(origin_y, "ORIGIN", comma == std::string::npos ? "0" : origin.substr(comma + 1), 0);
  // Placed after the last field is filled, since the message is built from the notes gathered up
  // to this call.
  stored.SayWhenShown(&dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Seven keys, each rebuilt from its field rather than kept from the file; PLTYPE keeps the
  // stored plotter and colours, so "HPGL 24:mono" shown with 16 pens is stored as "HPGL 16:mono".
  return Store(
      parent, config,
      {{kPrinterKey, output->currentIndex() == 0 ? "" : output->currentText().toStdString()},
       {kPlotFileKey, file->text().trimmed().toStdString()},
       {"PLTYPE", plotter + " " + std::to_string(pens->value()) + colours},
       {"LNWEIGHT", (Text(line->value()) + " " + Text(fill_line->value())).toStdString()},
       {"DPI", std::to_string(dpi->value())},
       {"PGSCALE", Text(scale->value()).toStdString()},
       {"ORIGIN", (Text(origin_x->value()) + "," + Text(origin_y->value())).toStdString()}});
}

bool RunPageSetupDialog(QWidget* parent, const std::string& config) {
  struct Paper {
    const char* text;
    const char* code;
  };
  // The text is shown; the code is stored as the first character of PGSIZE, "Z" marking a custom
  // size.
  static constexpr std::array<Paper, 7> kPapers = {{{"A (8.5 x 11 in)", "A"},
                                                    {"Legal (8.5 x 14 in)", "2"},
                                                    {"B (11 x 17 in)", "B"},
                                                    {"C (17 x 22 in)", "C"},
                                                    {"D (34 x 22 in)", "D"},
                                                    {"E (44 x 34 in)", "E"},
                                                    {"Custom", "Z"}}};
  QDialog dialog(parent);
  dialog.setWindowTitle("Page Setup");
  dialog.setObjectName("PageSetupDialog");
  auto* form = new QFormLayout(&dialog);
  // A stored value the plot cannot use is replaced as the plot replaces it.
  const PlotSettings plot;
  StoredValues stored;
  const std::string size = Value(config, "PGSIZE", "A");
  auto* paper = AddRow(form, "Paper size", new QComboBox);
  for (const Paper& p : kPapers) paper->addItem(p.text, p.code);
  // A stored 'Z' or 'Y' both select the Custom item; which of the two letters was stored is kept
  // when OK stores a custom size.
  const bool custom = !size.empty() && (size[0] == 'Z' || size[0] == 'Y');
  // Only the first character is matched, so "Q" gets item 0 with a note; an empty value leaves
  // item 0 with no note.
  if (!size.empty()) stored.Choice(paper, "PGSIZE", size, QString(custom ? 'Z' : size[0]), 0);
  const size_t comma = size.find(',');
  // A custom size reads as "Z <width>,<height>": the comma must come after the two-character
  // prefix, e.g. "Z 200,100" has comma 5, width "200", height "100". Otherwise both fields keep
  // their initial 0.
  const bool sized = custom && comma != std::string::npos && comma > 2;
  auto* width = AddRow(form, "Custom width", RealField(0, 1e6, 4));
  auto* height = AddRow(form, "Custom height", RealField(0, 1e6, 4));
  if (sized) {
    stored.Real(width, "PGSIZE", size.substr(2, comma - 2), plot.custom_width);
    stored.Real(height, "PGSIZE", size.substr(comma + 1), plot.custom_height);
  }
  // The size fields are editable only while the Custom item is chosen; run once for the stored
  // choice and again at each change.
  const auto custom_fields = [&] {
    const bool on = paper->currentData().toString() == "Z";
    width->setEnabled(on);
    height->setEnabled(on);
  };
  custom_fields();
  QObject::connect(paper, &QComboBox::currentIndexChanged, &dialog, custom_fields);
  auto* unit = AddRow(form, "Unit", new QComboBox);
  for (std::string_view name : kPlotUnitNames) {
    const QString text = QString::fromLatin1(name.data(), name.size());
    // Text and data are both the unit name, so Choice matches the stored name; the fallback
    // plot.paper_unit is used as the item index.
    unit->addItem(text, text);
  }
  const std::string unit_name = Value(config, "PGUNIT", "INCH");
  stored.Choice(unit, "PGUNIT", unit_name, QString::fromStdString(unit_name), plot.paper_unit);
  auto* orientation = AddRow(form, "Orientation", new QComboBox);
  orientation->addItem("Automatic", "auto");
  orientation->addItem("Portrait", "0");
  orientation->addItem("Landscape", "1");
  // "auto" may carry the flag the plot takes when a scale is given: it stays while
  // Automatic does.
  const std::string rotate = Value(config, "ROTATE", "auto");
  // Text starting with "auto" chooses Automatic; otherwise a non-zero integer chooses Landscape,
  // and zero or text with no number Portrait, e.g. "2" gives Landscape. No note is made here.
  orientation->setCurrentIndex(rotate.rfind("auto", 0) == 0 ? 0
                               : std::atoi(rotate.c_str())  ? 2
                                                            : 1);
  // Each margin's key and field, for storing after OK in the order they were added.
  std::vector<std::pair<const char*, QDoubleSpinBox*>> margins;
  struct Margin {
    const char* key;
    const char* label;
    double fallback;
  };
  for (const Margin& m : {Margin{"LEFT", "Left margin", plot.margin_left},
                          Margin{"BOTTOM", "Bottom margin", plot.margin_bottom},
                          Margin{"RIGHT", "Right margin", plot.margin_right},
                          Margin{"TOP", "Top margin", plot.margin_top}}) {
    auto* box = AddRow(form, m.label, RealField(0, 1e6, 4));
    // A missing margin reads as "0.5"; one the plot file cannot hold shows the plot's own margin.
    stored.Real(box, m.key, Value(config, m.key, "0.5"), m.fallback);
    margins.emplace_back(m.key, box);
  }
  stored.SayWhenShown(&dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::string code = paper->currentData().toString().toStdString();
  std::vector<std::pair<const char*, std::string>> values = {
      {"PGSIZE", code == "Z" ? std::string(1, custom ? size[0] : 'Z') + " " +
                                   Text(width->value()).toStdString() + "," +
                                   Text(height->value()).toStdString()
                             : code},
      {"PGUNIT", unit->currentText().toStdString()},
      {"ROTATE", orientation->currentIndex() == 0 && rotate.rfind("auto", 0) == 0
                     ? rotate
                     : orientation->currentData().toString().toStdString()}};
  // The four margins follow paper, unit and orientation, stored through Text.
  for (const auto& [key, box] : margins) values.emplace_back(key, Text(box->value()).toStdString());
  return Store(parent, config, values);
}

}  // namespace kavrinth
