// Tests of the WF2 merge: placement of every source's polygons frame by frame in both
// motions, the merged name, refused sources, many sources, Cancel and damaged input.
#include "viewer/model/wf2_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/notifier.h"
#include "wf2_test_support.h"

namespace kavrinth {
namespace {

using testing::BuildWf2;
using testing::ReadBytes;
using testing::SmallHeader;
using testing::Wf2Frame;
using testing::WriteBytes;

// Frames whose polygons tell the source (first x) and the frame (first y) apart.
std::vector<Wf2Frame> TaggedFrames(const Wf2Header& h, uint16_t source, int every) {
  // One entry per frame, so every source built from the same header has the same frame count,
  // which Concatenated and the merge both rely on.
  std::vector<Wf2Frame> frames(static_cast<size_t>(h.frame_count()));
  for (size_t k = 0; k < frames.size(); ++k) {
    // Only frames where (k + source) is a multiple of every get polygons; for example, source 2
    // with every 3 fills frames 1, 4 and 7. Sources therefore fill different frames, and some
    // frames stay empty. every must not be zero.
    if ((k + source) % every != 0) continue;
    const auto y = static_cast<uint16_t>(k);
    // The triangle's first x is the source and its y is the frame index, so a misplaced polygon
    // shows up as a byte difference.
    frames[k].push_back({{source, y}, {20, y}, {20, static_cast<uint16_t>(y + 3)}});
    // Chosen frames whose index is a multiple of 3 also get a quadrilateral, so some frames hold
    // two polygons.
    if (k % 3 == 0) frames[k].push_back({{source, 40}, {30, 40}, {30, 45}, {source, 45}});
  }
  return frames;
}

std::vector<Wf2Frame> Concatenated(const std::vector<std::vector<Wf2Frame>>& sources) {
  // The expected result is sized by the first source. Each frame lists every source's polygons in
  // source order, and a shorter source adds nothing past its end.
  std::vector<Wf2Frame> merged(sources[0].size());
  for (const auto& frames : sources) {
    for (size_t k = 0; k < merged.size() && k < frames.size(); ++k) {
      merged[k].insert(merged[k].end(), frames[k].begin(), frames[k].end());
    }
  }
  return merged;
}

// Update returns true, meaning cancel, on exactly the cancel_at-th call; the default -1 never
// matches because updates only counts up from 1.
class FakeProgress : public ScanProgress {
 public:
  void Open(std::string_view, std::string_view, std::string_view, int64_t) override {}
  bool Update(int64_t) override { return ++updates == cancel_at; }
  void Close() override { ++closed; }
  int updates = 0;
  int cancel_at = -1;
  int closed = 0;
};

// The scoped notifier catches every ShowMessage, so tests read reported errors from
// notifier.shown.
class Wf2MergeTest : public ::testing::Test {
 protected:
  // Writes the sources a, b, ... and returns their paths.
  std::vector<std::string> Sources(const Wf2Header& header,
                                   const std::vector<std::vector<Wf2Frame>>& frames) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < frames.size(); ++i) {
      // The sources are named a.wf2, b.wf2 and so on; the expected merged names such as "Merge of
      // a,b,c" come from these stems.
      paths.push_back(dir.File(std::string(1, static_cast<char>('a' + i)) + ".wf2"));
      WriteBytes(paths.back(), BuildWf2(header, frames[i]));
    }
    return paths;
  }
  // The first path is the merge's first source, and the rest become the further sources.
  int Merge(const std::vector<std::string>& paths, ScanProgress* progress = nullptr) {
    return MergeWf2Files(progress, output, paths[0],
                         std::vector<std::string>(paths.begin() + 1, paths.end()));
  }

  testing::ScratchDir dir;
  std::string output = dir.File("merged.wf2");
  ScriptedNotifier notifier;
  ScopedNotifier scoped{&notifier};
};

TEST_F(Wf2MergeTest, EveryFrameGetsTheSourcesPolygonsInOrder) {
  // Both motions are run, because the frame order inside strips differs between them.
  for (const bool serpentine : {false, true}) {
    SCOPED_TRACE(serpentine);
    const Wf2Header header = SmallHeader(3, 4, serpentine);
    const std::vector<std::vector<Wf2Frame>> frames = {
        TaggedFrames(header, 1, 2), TaggedFrames(header, 2, 3), TaggedFrames(header, 3, 1)};
    ASSERT_EQ(Merge(Sources(header, frames)), kWf2Ok);
    Wf2Header merged = header;
    merged.name = "Merge of a,b,c";
    // The output is compared byte for byte with a file built from the concatenated frames, with
    // only the name changed.
    EXPECT_EQ(ReadBytes(output), BuildWf2(merged, Concatenated(frames)));
  }
  // A successful merge reports nothing.
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(Wf2MergeTest, MergeWithItselfDoublesEveryPolygon) {
  const Wf2Header header = SmallHeader(2, 3, true);
  const std::vector<Wf2Frame> frames = TaggedFrames(header, 5, 1);
  const std::vector<std::string> paths = Sources(header, {frames});
  // The same path serves as first and further source; the further copy is opened on its own and
  // read from its own position.
  ASSERT_EQ(MergeWf2Files(nullptr, output, paths[0], {paths[0]}), kWf2Ok);
  Wf2Header merged = header;
  merged.name = "Merge of a,a";
  EXPECT_EQ(ReadBytes(output), BuildWf2(merged, Concatenated({frames, frames})));
}

// With no further sources NameMerge is skipped, so the header, including the name "kept", is
// copied unchanged.
TEST_F(Wf2MergeTest, WithoutFurtherSourcesTheOutputIsTheFirstFile) {
  Wf2Header header = SmallHeader(2, 2, false);
  header.name = "kept";
  const std::vector<std::string> paths = Sources(header, {TaggedFrames(header, 1, 1)});
  ASSERT_EQ(Merge(paths), kWf2Ok);
  EXPECT_EQ(ReadBytes(output), ReadBytes(paths[0]));
}

// The first stem alone fits, but appending ",second_pattern_with_a_long_name" makes the text
// longer than the name field. It is cut to its first 61 characters plus "...", and the third stem
// is never added.
TEST_F(Wf2MergeTest, ALongNameIsCutTo61CharactersAndDots) {
  const Wf2Header header = SmallHeader(1, 2, false);
  const std::string long_name = dir.File("a_rather_long_pattern_name_of_thirty_four.wf2");
  const std::string second = dir.File("second_pattern_with_a_long_name.wf2");
  const std::string third = dir.File("third.wf2");
  for (const std::string& path : {long_name, second, third}) {
    WriteBytes(path, BuildWf2(header, TaggedFrames(header, 1, 1)));
  }
  ASSERT_EQ(MergeWf2Files(nullptr, output, long_name, {second, third}), kWf2Ok);
  const Wf2Header merged = DecodeWf2Header(ReadBytes(output));
  const std::string text =
      "Merge of a_rather_long_pattern_name_of_thirty_four,second_pattern_with_a_long_name";
  EXPECT_EQ(merged.name, text.substr(0, 61) + "...");
}

TEST_F(Wf2MergeTest, SourcesOfAnotherGeometryAreRefused) {
  const Wf2Header header = SmallHeader(2, 3, false);
  struct Case {
    const char* what;
    Wf2Header other;
  };
  std::vector<Case> cases = {{"frames", SmallHeader(2, 2, false)},
                             {"strips", SmallHeader(3, 3, false)},
                             {"motion", SmallHeader(2, 3, true)},
                             {"grid", header},
                             {"width", header}};
  // Each case differs from the first source in one geometry value only.
  cases[3].other.grid = 0.5f;
  cases[4].other.frame_width = 99;
  // An existing output shows that a refused merge leaves it untouched.
  WriteBytes(output, {'o', 'l', 'd'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = dir.File("first.wf2");
    const std::string other = dir.File("other.wf2");
    // Empty frames are enough, because the refusal happens while only the headers are compared.
    WriteBytes(first, BuildWf2(header, {}));
    WriteBytes(other, BuildWf2(c.other, {}));
    EXPECT_EQ(MergeWf2Files(nullptr, output, first, {other}), kWf2Failed);
    EXPECT_EQ(ReadBytes(output), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // Each refused case shows exactly one message.
  EXPECT_EQ(notifier.shown.size(), cases.size());
  // No temporary output is left behind.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"first.wf2", "merged.wf2", "other.wf2"}));
}

// More sources than may stay open: closed sources resume where they stopped.
TEST_F(Wf2MergeTest, ManySourcesAreMergedWithAtMostEightOpen) {
  // There are twelve sources, more than may stay open at once, so some are closed and later
  // reopened mid-file.
  const Wf2Header header = SmallHeader(3, 3, true);
  std::vector<std::vector<Wf2Frame>> frames;
  for (uint16_t i = 0; i < 12; ++i) frames.push_back(TaggedFrames(header, i, 1 + i % 4));
  const std::vector<std::string> paths = Sources(header, frames);
  ASSERT_EQ(Merge(paths), kWf2Ok);
  EXPECT_EQ(testing::ParseWf2(ReadBytes(output)), Concatenated(frames));

  // Drives the further sources directly, checking the open limit after every append.
  Wf2MergeSources sources(std::vector<std::string>(paths.begin(), paths.end()));
  GdsOutputFile sink;
  ASSERT_TRUE(sink.OpenNull());
  // Two rounds: the second reopens sources closed in the first, which must seek back to where each
  // stopped.
  for (int frame = 0; frame < 2; ++frame) {
    for (size_t i = 0; i < paths.size(); ++i) {
      ASSERT_TRUE(sources.AppendWf2MergeFrame(i, &sink));
      EXPECT_LE(sources.open_count(), kWf2MergeOpenSources);
    }
  }
  sources.CloseWf2MergeSources();
  // CloseWf2MergeSources closes every open source.
  EXPECT_EQ(sources.open_count(), 0u);
}

TEST_F(Wf2MergeTest, ASourceThatEndsEarlyAddsNothingAfterItsEnd) {
  const Wf2Header header = SmallHeader(2, 3, false);
  const std::vector<std::vector<Wf2Frame>> frames = {TaggedFrames(header, 1, 1),
                                                     TaggedFrames(header, 2, 1)};
  const std::vector<std::string> paths = Sources(header, frames);
  // The second source is cut after the end word of its third frame.
  std::vector<uint8_t> cut = ReadBytes(paths[1]);
  size_t frame_ends = 0;
  // Scans the file in 4-byte words after the header; the third frame-end word's last byte becomes
  // the new end of the file.
  for (size_t i = kWf2HeaderSize; i + 4 <= cut.size(); i += 4) {
    if (cut[i] == 0x80 && cut[i + 1] == 0x06 && ++frame_ends == 3) {
      cut.resize(i + 4);
      break;
    }
  }
  WriteBytes(paths[1], cut);
  // The second source keeps only its first three frames.
  const std::vector<Wf2Frame> kept(frames[1].begin(), frames[1].begin() + 3);
  ASSERT_EQ(Merge(paths), kWf2Ok);
  std::vector<Wf2Frame> second = kept;
  // The kept frames are padded with empty frames up to the full count, since a source that has
  // ended adds nothing.
  second.resize(6);
  const auto merged = testing::ParseWf2(ReadBytes(output));
  EXPECT_EQ(merged, Concatenated({frames[0], second}));
}

TEST_F(Wf2MergeTest, CancelLeavesTheOutputAndNoTemporary) {
  // A large grid makes the file long enough for the progress steps to reach a second Update.
  const Wf2Header header = SmallHeader(10, 10, false);
  const std::vector<std::string> paths =
      Sources(header, {TaggedFrames(header, 1, 1), TaggedFrames(header, 2, 1)});
  WriteBytes(output, {'o', 'l', 'd'});
  FakeProgress progress;
  // The second Update asks to cancel.
  progress.cancel_at = 2;
  EXPECT_EQ(Merge(paths, &progress), kWf2Cancelled);
  // Finish closes the progress exactly once on cancel.
  EXPECT_EQ(progress.closed, 1);
  EXPECT_EQ(ReadBytes(output), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Only the sources and the untouched output remain; the cancelled merge's temporary has been
  // removed.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.wf2", "b.wf2", "merged.wf2"}));
}

TEST_F(Wf2MergeTest, AnOutputThatCannotBeWrittenIsNamedWithTheReason) {
  const Wf2Header header = SmallHeader(2, 2, false);
  const std::vector<std::string> paths = Sources(header, {TaggedFrames(header, 1, 1)});
  // A missing directory makes OpenReplacing fail, and the system's reason is quoted in the
  // message.
  output = dir.File("missing/merged.wf2");
  EXPECT_EQ(Merge(paths), kWf2Failed);
  ASSERT_FALSE(notifier.shown.empty());
  EXPECT_EQ(notifier.shown.back().text, "Cannot create " + output + ": No such file or directory.");
  // On /dev/full the open succeeds and the failure appears when the output is closed.
  output = "/dev/full";
  EXPECT_EQ(Merge(paths), kWf2Failed);
  EXPECT_EQ(notifier.shown.back().text, "Cannot write /dev/full: No space left on device.");
  // Neither failure leaves a temporary or an output behind.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.wf2"}));
}

TEST_F(Wf2MergeTest, DamagedSourcesFailCleanly) {
  const Wf2Header header = SmallHeader(2, 2, false);
  const std::vector<std::string> paths =
      Sources(header, {TaggedFrames(header, 1, 1), TaggedFrames(header, 2, 1)});
  const std::vector<uint8_t> good = ReadBytes(paths[0]);
  // A polygon cut off by the end of the file, in the first source and in a further one.
  const size_t cut_at = kWf2HeaderSize + 4 * 4 + 8;
  // First the first source is damaged (Run's own read), then the further one
  // (AppendWf2MergeFrame).
  for (size_t damaged = 0; damaged < 2; ++damaged) {
    SCOPED_TRACE(damaged);
    WriteBytes(paths[0], good);
    WriteBytes(paths[1], good);
    std::vector<uint8_t> bytes = good;
    bytes.resize(cut_at);
    WriteBytes(paths[damaged], bytes);
    // Both damaged cases fail and leave only the sources.
    EXPECT_EQ(Merge(paths), kWf2Failed);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.wf2", "b.wf2"}));
  }
  // A source shorter than a header.
  WriteBytes(paths[1], {1, 2, 3});
  // A source shorter than a header fails in ReadSourceHeader, before any output is made.
  EXPECT_EQ(Merge(paths), kWf2Failed);
}

}  // namespace
}  // namespace kavrinth
