"""Reads a GDSII file with an outside reader, KLayout's (Debian's klayout package, run in
batch mode), and prints what it found, so that the tests judge our GDSII output by a
reader that is not our own:

    klayout -b -r gds_outside_reader.py -rd path=FILE [-rd size=D]

Prints, one item a line, coordinates in the file's database units:

    UNITS <metres per database unit>
    CELL <name> <boundaries> <paths> <boxes> <references> <arrays> <texts>
    TOP <name>
    POLYGON <layer> <datatype> <x> <y> <x> <y> ...
    END

CELL lines count the elements of every structure as written; TOP names the structures
nobody references; POLYGON lines are the shapes of every top structure with its
references flattened, and paths and boxes turned into their outlines. END comes last, so
that a run cut short is seen. A file KLayout cannot read ends the run with its message.

With size=D (database units), the POLYGON lines are instead every layer's flattened shapes
merged and sized by D with KLayout's own Region.sized (positive grows, negative shrinks),
one line per resulting polygon (shapes that touch only at a corner apart), a hole as a
POLYGON line of its own with the opposite orientation, so that a bias has an answer that is
not our own.
"""

import pya

OPTIONS = pya.LoadLayoutOptions()
# Keep every layer as written: no layer mapping, texts kept, nothing merged.
OPTIONS.create_other_layers = True


def sized_polygons(top, layers, distance, out):
    for index, info in layers:
        region = pya.Region(top.begin_shapes_rec(index))
        region.merged_semantics = True
        # Shapes that touch only at a corner stay two shapes, as the post-processor counts them.
        region.min_coherence = True
        sized = region.sized(distance)
        sized.min_coherence = True
        for polygon in sized.each_merged():
            hull = " ".join("%d %d" % (p.x, p.y) for p in polygon.each_point_hull())
            out.append("POLYGON %d %d %s" % (info.layer, info.datatype, hull))
            # KLayout runs a hull one way and its holes the other.
            for hole in range(polygon.holes()):
                points = polygon.each_point_hole(hole)
                coordinates = " ".join("%d %d" % (p.x, p.y) for p in points)
                out.append("POLYGON %d %d %s" % (info.layer, info.datatype, coordinates))


def main(file_name, distance):
    layout = pya.Layout()
    layout.read(file_name, OPTIONS)
    # KLayout gives the database unit in microns.
    out = ["UNITS %.12g" % (layout.dbu * 1e-6)]
    layers = [(index, layout.get_info(index)) for index in layout.layer_indexes()]
    for cell in sorted(layout.each_cell(), key=lambda c: c.name):
        counts = {"polygon": 0, "path": 0, "box": 0, "text": 0}
        for index, _ in layers:
            for shape in cell.each_shape(index):
                if shape.is_polygon() or shape.is_simple_polygon():
                    counts["polygon"] += 1
                elif shape.is_path():
                    counts["path"] += 1
                elif shape.is_box():
                    counts["box"] += 1
                elif shape.is_text():
                    counts["text"] += 1
        references = arrays = 0
        for instance in cell.each_inst():
            if instance.is_regular_array():
                arrays += 1
            else:
                references += 1
        out.append("CELL %s %d %d %d %d %d %d" % (cell.name, counts["polygon"], counts["path"],
                                                  counts["box"], references, arrays,
                                                  counts["text"]))
    for top in sorted(layout.top_cells(), key=lambda c: c.name):
        out.append("TOP %s" % top.name)
        if distance is not None:
            sized_polygons(top, layers, distance, out)
            continue
        for index, info in layers:
            shapes = top.begin_shapes_rec(index)
            while not shapes.at_end():
                shape = shapes.shape()
                if shape.is_polygon() or shape.is_simple_polygon() or shape.is_path() or \
                        shape.is_box():
                    polygon = shape.polygon.transformed(shapes.trans())
                    coordinates = " ".join("%d %d" % (p.x, p.y) for p in polygon.each_point_hull())
                    out.append("POLYGON %d %d %s" % (info.layer, info.datatype, coordinates))
                shapes.next()
    out.append("END")
    print("\n".join(out))


# noqa: F821 - path (and size) are given on the command line with -rd path=FILE
main(path, int(globals()["size"]) if "size" in globals() else None)  # noqa: F821
