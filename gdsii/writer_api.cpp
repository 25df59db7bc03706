// The writer's operations as free functions on the process-wide writer.
#include "gdsii/writer.h"

namespace kavrinth {

// Every Gds* function here hands its arguments, unchanged and in the same order, to the
// process-wide writer and returns that writer's int result as it is. Views and spans are forwarded
// as views, so the caller's text and point data must stay alive until the call returns.
int GdsOpenLibrary(std::string_view file_name, std::string_view unit_name, double database_unit,
                   std::string_view font_name, double text_height, bool native_order) {
  return DefaultGdsWriter().OpenLibrary(file_name, unit_name, database_unit, font_name, text_height,
                                        native_order);
}

// Differs from GdsOpenLibrary in taking the unit as a number of metres rather than a name; the two
// reach separate writer methods.
int GdsBeginLibrary(std::string_view file_name, double unit_metres, double database_unit,
                    std::string_view font_name, double text_height, bool native_order) {
  return DefaultGdsWriter().BeginLibrary(file_name, unit_metres, database_unit, font_name,
                                         text_height, native_order);
}

// Adds scale, min_path_width, the reference libraries and the font table to GdsOpenLibrary's
// arguments. The two tables are taken by const reference, so this wrapper reads them in place and
// makes no copy.
int GdsOpenLibraryEx(std::string_view file_name, std::string_view unit_name, double database_unit,
                     double scale, double min_path_width, const GdsRefLibs& reflibs,
                     const GdsFontTable& fonts, bool native_order) {
  return DefaultGdsWriter().OpenLibraryEx(file_name, unit_name, database_unit, scale,
                                          min_path_width, reflibs, fonts, native_order);
}

// Takes the unit in metres and a text_height but no min_path_width, unlike GdsOpenLibraryEx. Its
// second parameter is a double where GdsOpenLibraryEx has a string_view, so a call written for one
// does not fit the other.
int GdsBeginLibraryEx(std::string_view file_name, double unit_metres, double database_unit,
                      double scale, const GdsRefLibs& reflibs, const GdsFontTable& fonts,
                      double text_height, bool native_order) {
  return DefaultGdsWriter().BeginLibraryEx(file_name, unit_metres, database_unit, scale, reflibs,
                                           fonts, text_height, native_order);
}

// No result comes back, so the flags' effect shows only in what later writer calls do.
void GdsSetFlags(int flags) { DefaultGdsWriter().SetFlags(flags); }

// Begin and end are two separate calls on the shared writer, so which structure is open between
// them is held by that object and not here.
int GdsBeginStructure(std::string_view name) { return DefaultGdsWriter().BeginStructure(name); }

int GdsEndStructure() { return DefaultGdsWriter().EndStructure(); }

// The name and the drop flag are forwarded as given. Nothing here checks that they match the ones
// given to GdsEndStructureEx.
int GdsBeginStructureEx(std::string_view name, bool drop) {
  return DefaultGdsWriter().BeginStructureEx(name, drop);
}

// Takes the name again; it is not compared with the one passed to GdsBeginStructureEx.
int GdsEndStructureEx(std::string_view name, bool drop) {
  return DefaultGdsWriter().EndStructureEx(name, drop);
}

// Returns the writer's result for closing the library. GdsAbandonLibrary on the next line passes
// back nothing.
int GdsEndLibrary() { return DefaultGdsWriter().EndLibrary(); }
void GdsAbandonLibrary() { DefaultGdsWriter().AbandonLibrary(); }

// record_type and data_type are plain ints and no range is checked here, so any value the caller
// holds reaches the writer.
int GdsWriteRecord(int record_type, int data_type, std::span<const uint8_t> data) {
  return DefaultGdsWriter().WriteRecord(record_type, data_type, data);
}

// Overloaded on the argument's type: this form takes one contiguous run of encoded bytes.
int GdsWriteEncoded(std::span<const uint8_t> records) {
  return DefaultGdsWriter().WriteEncoded(records);
}

// This form takes records held in separate blocks, as a span of spans; neither overload copies the
// bytes.
int GdsWriteEncoded(std::span<const std::span<const uint8_t>> blocks) {
  return DefaultGdsWriter().WriteEncoded(blocks);
}

// Double-coordinate points; the attribute and value pair follows the layer values, as in most
// element calls below.
int GdsWriteBoundary(std::span<const GdsPoint> points, int layer, int datatype, int attribute,
                     int32_t value) {
  return DefaultGdsWriter().WriteBoundary(points, layer, datatype, attribute, value);
}

// width is a double here but an int32_t in the GdsIntPoint overload of GdsWritePathEx.
int GdsWritePath(std::span<const GdsPoint> points, int layer, int datatype, double width,
                 int pathtype, int attribute, int32_t value) {
  return DefaultGdsWriter().WritePath(points, layer, datatype, width, pathtype, attribute, value);
}

// first, second and vertex_reals come before the points. vertex_reals keeps its own length, and
// nothing here ties that length to the number of points.
int GdsWritePathWithVertexReals(double first, double second, std::span<const double> vertex_reals,
                                std::span<const GdsPoint> points, int layer, int datatype,
                                double width, int pathtype, int attribute, int32_t value) {
  return DefaultGdsWriter().WritePathWithVertexReals(first, second, vertex_reals, points, layer,
                                                     datatype, width, pathtype, attribute, value);
}

// The same shape as GdsWriteBoundary, with nodetype in the place of datatype.
int GdsWriteNode(std::span<const GdsPoint> points, int layer, int nodetype, int attribute,
                 int32_t value) {
  return DefaultGdsWriter().WriteNode(points, layer, nodetype, attribute, value);
}

// The position is given as separate x and y doubles, while GdsWriteSrefEx takes it as a GdsPoint
// or a GdsIntPoint.
int GdsWriteSref(std::string_view name, double x, double y, double magnification, double angle,
                 bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteSref(name, x, y, magnification, angle, reflect, attribute, value);
}

// Two scales and two mirror flags take the place of GdsWriteSref's single magnification and
// reflect flag.
int GdsWriteSrefMirrored(std::string_view name, double x, double y, double first_scale,
                         double second_scale, double angle, bool mirror_x, bool mirror_y,
                         int attribute, int32_t value) {
  return DefaultGdsWriter().WriteSrefMirrored(name, x, y, first_scale, second_scale, angle,
                                              mirror_x, mirror_y, attribute, value);
}

// columns and rows are ints passed as given; a zero or negative count is not refused here.
int GdsWriteAref(std::string_view name, double x, double y, double column_spacing,
                 double row_spacing, int columns, int rows, double magnification, double angle,
                 bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteAref(name, x, y, column_spacing, row_spacing, columns, rows,
                                      magnification, angle, reflect, attribute, value);
}

// width is an int32_t and transformation a single int here, while GdsWriteTextAt takes width as a
// double and two separate flags.
int GdsWriteText(std::string_view text, double x, double y, int justification, int font, int layer,
                 int texttype, int32_t width, int pathtype, int transformation,
                 double magnification, double angle, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteText(text, x, y, justification, font, layer, texttype, width,
                                      pathtype, transformation, magnification, angle, attribute,
                                      value);
}

// The text comes last and the position just before it, the reverse of GdsWriteText's text-first
// order. Many neighbouring parameters share a type, so a swapped argument still compiles.
int GdsWriteTextAt(int layer, int texttype, int font, int horizontal, int vertical, int pathtype,
                   bool reflect, bool second_flag, double width, double magnification, double angle,
                   GdsPoint position, std::string_view text) {
  return DefaultGdsWriter().WriteTextAt(layer, texttype, font, horizontal, vertical, pathtype,
                                        reflect, second_flag, width, magnification, angle, position,
                                        text);
}

// The same arguments as GdsWriteTextAt, with attribute and value added at the end.
int GdsWriteTextAtWithProperty(int layer, int texttype, int font, int horizontal, int vertical,
                               int pathtype, bool reflect, bool second_flag, double width,
                               double magnification, double angle, GdsPoint position,
                               std::string_view text, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteTextAtWithProperty(
      layer, texttype, font, horizontal, vertical, pathtype, reflect, second_flag, width,
      magnification, angle, position, text, attribute, value);
}

// Takes no arguments and returns nothing.
void GdsWriteElflags() { DefaultGdsWriter().WriteElflags(); }

// The FILE pointer is forwarded as it is; this wrapper neither opens, tests nor closes it.
int GdsWriteDirectoryStructure(std::FILE* text_file) {
  return DefaultGdsWriter().WriteDirectoryStructure(text_file);
}

// Overloaded on the point type. A span of GdsPoint and a span of GdsIntPoint reach different
// writer overloads, chosen at compile time by the span's element type.
int GdsWriteBoundaryEx(std::span<const GdsPoint> points, int layer, int datatype, int attribute,
                       int32_t value) {
  return DefaultGdsWriter().WriteBoundaryEx(points, layer, datatype, attribute, value);
}

int GdsWriteBoundaryEx(std::span<const GdsIntPoint> points, int layer, int datatype, int attribute,
                       int32_t value) {
  return DefaultGdsWriter().WriteBoundaryEx(points, layer, datatype, attribute, value);
}

// In this pair the width type follows the point type: a double with GdsPoint, an int32_t with
// GdsIntPoint.
int GdsWritePathEx(std::span<const GdsPoint> points, int layer, int datatype, double width,
                   int pathtype, int attribute, int32_t value) {
  return DefaultGdsWriter().WritePathEx(points, layer, datatype, width, pathtype, attribute, value);
}

int GdsWritePathEx(std::span<const GdsIntPoint> points, int layer, int datatype, int32_t width,
                   int pathtype, int attribute, int32_t value) {
  return DefaultGdsWriter().WritePathEx(points, layer, datatype, width, pathtype, attribute, value);
}

// One point stands for GdsWriteSref's separate x and y; the GdsIntPoint overload below differs
// only in that type.
int GdsWriteSrefEx(std::string_view name, GdsPoint point, double magnification, double angle,
                   bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteSrefEx(name, point, magnification, angle, reflect, attribute,
                                        value);
}

int GdsWriteSrefEx(std::string_view name, GdsIntPoint point, double magnification, double angle,
                   bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteSrefEx(name, point, magnification, angle, reflect, attribute,
                                        value);
}

// spacing is optional and is forwarded as it is, so an empty optional reaches the writer empty.
int GdsWriteArefEx(std::string_view name, std::span<const GdsPoint> points,
                   std::optional<GdsPoint> spacing, int columns, int rows, double magnification,
                   double angle, bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteArefEx(name, points, spacing, columns, rows, magnification, angle,
                                        reflect, attribute, value);
}

// Here both the points and the optional spacing are integer points, so both must be of that kind
// for this overload to be chosen.
int GdsWriteArefEx(std::string_view name, std::span<const GdsIntPoint> points,
                   std::optional<GdsIntPoint> spacing, int columns, int rows, double magnification,
                   double angle, bool reflect, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteArefEx(name, points, spacing, columns, rows, magnification, angle,
                                        reflect, attribute, value);
}

// Double width and GdsPoint position; the overload below takes an int32_t width and a GdsIntPoint.
int GdsWriteTextEx(int layer, int texttype, int font, int horizontal, int vertical, int pathtype,
                   bool reflect, bool second_flag, double width, double magnification, double angle,
                   GdsPoint position, std::string_view text, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteTextEx(layer, texttype, font, horizontal, vertical, pathtype,
                                        reflect, second_flag, width, magnification, angle, position,
                                        text, attribute, value);
}

int GdsWriteTextEx(int layer, int texttype, int font, int horizontal, int vertical, int pathtype,
                   bool reflect, bool second_flag, int32_t width, double magnification,
                   double angle, GdsIntPoint position, std::string_view text, int attribute,
                   int32_t value) {
  return DefaultGdsWriter().WriteTextEx(layer, texttype, font, horizontal, vertical, pathtype,
                                        reflect, second_flag, width, magnification, angle, position,
                                        text, attribute, value);
}

// Node calls follow the same GdsPoint and GdsIntPoint overloading as the boundary calls.
int GdsWriteNodeEx(std::span<const GdsPoint> points, int layer, int nodetype, int attribute,
                   int32_t value) {
  return DefaultGdsWriter().WriteNodeEx(points, layer, nodetype, attribute, value);
}

int GdsWriteNodeEx(std::span<const GdsIntPoint> points, int layer, int nodetype, int attribute,
                   int32_t value) {
  return DefaultGdsWriter().WriteNodeEx(points, layer, nodetype, attribute, value);
}

// Box calls take boxtype in the place of datatype and overload on the point type as well.
int GdsWriteBox(std::span<const GdsPoint> points, int layer, int boxtype, int attribute,
                int32_t value) {
  return DefaultGdsWriter().WriteBox(points, layer, boxtype, attribute, value);
}

int GdsWriteBox(std::span<const GdsIntPoint> points, int layer, int boxtype, int attribute,
                int32_t value) {
  return DefaultGdsWriter().WriteBox(points, layer, boxtype, attribute, value);
}

// datatype comes before layer here, the reverse of the element calls above. Both are ints, so a
// swap still compiles; no attribute or value is taken.
int GdsWriteCircle(GdsPoint centre, double radius, int datatype, int layer, int pathtype,
                   double width) {
  return DefaultGdsWriter().WriteCircle(centre, radius, datatype, layer, pathtype, width);
}

// Adds the attribute and value pair at the end of GdsWriteCircle's arguments.
int GdsWriteCircleWithProperty(GdsPoint centre, double radius, int datatype, int layer,
                               int pathtype, double width, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteCircleWithProperty(centre, radius, datatype, layer, pathtype,
                                                    width, attribute, value);
}

// The three angles are told apart only by position. two_points is a fixed pair passed by const
// reference.
int GdsWriteArc(double first_angle, double second_angle, double third_angle, double radius,
                const std::array<GdsPoint, 2>& two_points, GdsPoint one_point, double width,
                int pathtype, int layer) {
  return DefaultGdsWriter().WriteArc(first_angle, second_angle, third_angle, radius, two_points,
                                     one_point, width, pathtype, layer);
}

// The same as GdsWriteArc, with attribute and value appended.
int GdsWriteArcWithProperty(double first_angle, double second_angle, double third_angle,
                            double radius, const std::array<GdsPoint, 2>& two_points,
                            GdsPoint one_point, double width, int pathtype, int layer,
                            int attribute, int32_t value) {
  return DefaultGdsWriter().WriteArcWithProperty(first_angle, second_angle, third_angle, radius,
                                                 two_points, one_point, width, pathtype, layer,
                                                 attribute, value);
}

// The four angles arrive as one array. The trailing order is width, attribute, layer, pathtype,
// unlike GdsWriteArc's width, pathtype, layer.
int GdsWriteTwoRadiusArc(const std::array<double, 4>& angles, double first_radius,
                         double second_radius, const std::array<GdsPoint, 2>& two_points,
                         GdsPoint one_point, double width, int attribute, int layer, int pathtype) {
  return DefaultGdsWriter().WriteTwoRadiusArc(angles, first_radius, second_radius, two_points,
                                              one_point, width, attribute, layer, pathtype);
}

// value_kind and value travel separately, and nothing here checks that the kind matches what value
// holds.
int GdsWriteNamedProperty(std::string_view name, int value_kind, const GdsPropertyValue& value) {
  return DefaultGdsWriter().WriteNamedProperty(name, value_kind, value);
}

// value is a double here, whereas the element calls take it as an int32_t.
int GdsBeginGroup(int layer, int datatype, int pathtype, double width, GdsPoint point,
                  int attribute, double value) {
  return DefaultGdsWriter().BeginGroup(layer, datatype, pathtype, width, point, attribute, value);
}

// Takes nothing; pairing it with GdsBeginGroup is left to the writer.
int GdsEndGroup() { return DefaultGdsWriter().EndGroup(); }

// This function has only an integer-point form.
int GdsWritePointList(std::span<const GdsIntPoint> points) {
  return DefaultGdsWriter().WritePointList(points);
}

// The nine values are forwarded strictly by position, with words and reals interleaved. An int
// given where a double belongs converts without notice.
int GdsWriteApertureRecord(int code, std::string_view name, int first_word, int second_word,
                           double first_real, double second_real, double third_real, int third_word,
                           double fourth_real) {
  return DefaultGdsWriter().WriteApertureRecord(code, name, first_word, second_word, first_real,
                                                second_real, third_real, third_word, fourth_real);
}

// The layer and the file name are forwarded as given.
int GdsWriteLayerFileRecord(int layer, std::string_view file_name) {
  return DefaultGdsWriter().WriteLayerFileRecord(layer, file_name);
}

int GdsWriteKind144(int layer, int pathtype, int number, std::string_view text) {
  return DefaultGdsWriter().WriteKind144(layer, pathtype, number, text);
}

// Takes double-coordinate points only, plus an angle ahead of the layer values.
int GdsWriteKind160(std::span<const GdsPoint> points, double angle, int layer, int datatype,
                    double width, int pathtype, int attribute, int32_t value) {
  return DefaultGdsWriter().WriteKind160(points, angle, layer, datatype, width, pathtype, attribute,
                                         value);
}

int GdsWriteKind161(std::span<const GdsPoint> points, int layer, int nodetype, int attribute,
                    int32_t value) {
  return DefaultGdsWriter().WriteKind161(points, layer, nodetype, attribute, value);
}

int GdsWriteKind162(int number, int pathtype, std::string_view text) {
  return DefaultGdsWriter().WriteKind162(number, pathtype, text);
}

int GdsWriteKind167(int number, int pathtype, std::string_view text, double first_real,
                    double second_real, double angle) {
  return DefaultGdsWriter().WriteKind167(number, pathtype, text, first_real, second_real, angle);
}

// characters is a std::u16string_view, the only 16-bit character parameter among these wrappers.
int GdsWriteKind168(int number, std::u16string_view characters) {
  return DefaultGdsWriter().WriteKind168(number, characters);
}

int GdsWriteKind169(int number, std::string_view text) {
  return DefaultGdsWriter().WriteKind169(number, text);
}

}  // namespace kavrinth
