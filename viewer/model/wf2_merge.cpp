// The WF2 merge: headers checked against the first source, the first source copied word
// by word, and the further sources' polygons inserted frame by frame.
#include "viewer/model/wf2_merge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "support/notifier.h"
#include "support/paths.h"
#include "viewer/model/wf2_format.h"

namespace kavrinth {
namespace {

// The progress is updated about this many times across the first source.
constexpr int kProgressSteps = 20;
// 61 characters plus "..." fill the name field.
constexpr size_t kShortenedName = 61;

using Word = std::array<uint8_t, 4>;

// A partial last word counts as the end of the file.
bool ReadWord(BufFile* file, Word* word) { return BufFileRead(file, word->data(), 4) == 4; }

// A code word has the head byte first and its code second.
bool Is(const Word& word, uint8_t code) { return word[0] == kWf2HeadByte && word[1] == code; }

// The point words and the end-of-polygon word that follow a polygon head.
bool ReadPolygonBody(BufFile* file, const Word& head, std::vector<uint8_t>* body) {
  // The point count is bytes 2 and 3 of the head, high byte first. The body is that many point
  // words plus the end word; for example, a count of 3 gives four words.
  const size_t count = (size_t{head[2]} << 8) | head[3];
  body->resize(kWf2WordSize * (count + 1));
  // A short read means the file ends inside the polygon.
  return BufFileRead(file, body->data(), body->size()) == body->size();
}

void Report(const std::string& text) { ShowMessage(text, "Error", MessageIcon::kStop); }

// Hands the raw pointer back to BufFileClose in its owned form, so every early return closes the
// file.
struct FileCloser {
  void operator()(BufFile* file) const { BufFileClose(std::unique_ptr<BufFile>(file)); }
};
using OpenFile = std::unique_ptr<BufFile, FileCloser>;

// The header of a source, or nothing (reported) when it is not a usable WF2 file.
std::optional<Wf2HeaderBlock> ReadSourceHeader(const std::string& path) {
  OpenFile file(BufFileOpen(path.c_str(), "rb").release());
  Wf2HeaderBlock block{};
  // A file too short for the header block fails here.
  if (!file || BufFileRead(file.get(), block.data(), block.size()) != block.size()) {
    Report("Cannot read the WF2 file " + path + ".");
    return std::nullopt;
  }
  // A non-empty problem text means the header is unusable; the text is quoted in the report.
  const std::string problem = Wf2GeometryProblem(DecodeWf2Header(block));
  if (!problem.empty()) {
    Report("File reading error: " + path + " is not a WF2 file (" + problem + ").");
    return std::nullopt;
  }
  return block;
}

// Sources are merged frame by frame, so they must share the first one's frames.
bool SameGeometry(const Wf2Header& a, const Wf2Header& b) {
  // Only frame-layout values are compared, and grid is compared exactly; the name may differ.
  return a.grid == b.grid && a.frame_width == b.frame_width && a.frame_height == b.frame_height &&
         a.strips == b.strips && a.frames_per_strip == b.frames_per_strip &&
         a.serpentine() == b.serpentine();
}

std::string StemOf(const std::string& path) {
  std::string name;
  // The directory and extension are dropped, so "dir/a.wf2" gives "a".
  SplitPath(NativePath(path), nullptr, &name);
  std::string stem;
  SplitExtension(name, &stem, nullptr);
  return stem;
}

// "Merge of" the first source's name and ",name" per further source, while it fits the
// 64-byte field; the first name that does not fit cuts the text to 61 characters and "...".
void NameMerge(const std::string& first, const std::vector<std::string>& others,
               Wf2HeaderBlock* block) {
  std::string text = "Merge of " + StemOf(first);
  for (const std::string& other : others) {
    text += "," + StemOf(other);
    // After each further name is appended, the text either still fits or is cut.
    const bool fits = text.size() <= kWf2NameSize;
    if (!fits) text = text.substr(0, kShortenedName) + "...";
    // The whole field is zeroed before each copy, so a shorter text leaves none of the earlier
    // bytes behind.
    std::fill_n(block->begin() + kWf2Name, kWf2NameSize, 0);
    std::copy_n(text.begin(), std::min(text.size(), kWf2NameSize), block->begin() + kWf2Name);
    // After a cut, later names are not added.
    if (!fits) break;
  }
}

}  // namespace

// ---- Further sources ----

Wf2MergeSources::Wf2MergeSources(std::vector<std::string> paths) {
  // Only the paths are stored; no file is opened until Ready. A position of zero marks a source
  // not yet read.
  sources_.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) sources_[i].path = std::move(paths[i]);
}

// Counts the sources that currently hold an open file.
size_t Wf2MergeSources::open_count() const {
  return static_cast<size_t>(std::count_if(sources_.begin(), sources_.end(),
                                           [](const Source& s) { return s.file != nullptr; }));
}

void Wf2MergeSources::CloseWf2MergeSources() {
  for (Source& source : sources_) {
    // Saves where each source stopped, so a later Ready can seek back there.
    if (source.file) source.position = BufFileTell(source.file.get());
    source.file.reset();
  }
}

// Opens the source when it is closed (closing the one used longest ago when eight are
// open) and positions it where it stopped; the header is passed over the first time.
bool Wf2MergeSources::Ready(Source* source) {
  // Each use stamps the source with a rising clock value, which orders the least-recently-used
  // choice below.
  source->last_use = ++clock_;
  if (source->file) return true;
  // This source is closed here, so the oldest open source is always a different one; it is closed
  // after its position is saved.
  if (open_count() >= kWf2MergeOpenSources) {
    Source* oldest = nullptr;
    for (Source& s : sources_) {
      if (s.file && (oldest == nullptr || s.last_use < oldest->last_use)) oldest = &s;
    }
    oldest->position = BufFileTell(oldest->file.get());
    oldest->file.reset();
  }
  source->file.reset(BufFileOpen(source->path.c_str(), "rb").release());
  if (!source->file) return false;
  // The header was already read and checked by ReadSourceHeader, so the first read starts after
  // it.
  if (source->position == 0) source->position = kWf2HeaderSize;
  return BufFileSeek(source->file.get(), source->position, 0) == 0;
}

// Reads one source's words up to the end of its next frame and copies only polygon heads and
// bodies. The strip and frame words are not copied, because the first source supplies them. state
// persists between calls: 0 before a strip, 1 in a strip, 2 in a frame.
bool Wf2MergeSources::AppendWf2MergeFrame(size_t i, GdsOutputFile* output) {
  Source& source = sources_[i];
  if (!Ready(&source)) return false;
  BufFile* file = source.file.get();
  for (Word word; ReadWord(file, &word);) {
    if (source.state == 0 && Is(word, kWf2BeginStrip)) {
      source.state = 1;
    } else if (source.state == 1 && Is(word, kWf2BeginFrame)) {
      source.state = 2;
    } else if (source.state == 1 && Is(word, kWf2EndOfStrip)) {
      source.state = 0;
    } else if (source.state == 2 && Is(word, kWf2Polygon)) {
      // A polygon cut off by the end of the file fails the whole merge.
      if (!ReadPolygonBody(file, word, &points_)) return false;
      output->Write(word.data(), word.size());
      output->Write(points_.data(), points_.size());
    } else if (source.state == 2 && Is(word, kWf2EndOfFrame)) {
      ++source.frames;
      source.state = 1;
      // Saving the position after the frame's end lets the next call resume at the next frame,
      // even if the file is closed in between.
      source.position = BufFileTell(file);
      return true;
    }
  }
  // The source has ended: it adds nothing to the frames beyond its end.
  source.position = BufFileTell(file);
  return BufFileError(file) == 0;
}

// ---- The merge ----

namespace {

// Copies the first source while inserting the further sources' polygons before each of its frame
// ends. Each instance runs once.
class Merge {
 public:
  Merge(ScanProgress* progress, const std::string& output, const std::vector<std::string>& others)
      : progress_(progress), output_path_(output), sources_(others), count_(others.size()) {}

  int Run(const std::string& first, const Wf2HeaderBlock& header);

 private:
  // Cleanup runs before the message, so the temporary is gone and the progress closed while the
  // error is shown.
  int Fail(const std::string& text) {
    Finish();
    Report(text);
    return kWf2Failed;
  }
  void Finish() {
    sources_.CloseWf2MergeSources();
    out_.reset();  // an output not closed cleanly removes its temporary
    if (progress_ != nullptr) progress_->Close();
  }
  bool Cancelled(BufFile* file);

  ScanProgress* progress_;
  std::string output_path_;
  Wf2MergeSources sources_;
  size_t count_;
  std::unique_ptr<GdsOutputFile> out_ = std::make_unique<GdsOutputFile>();
  std::vector<uint8_t> body_;
  // The file-position distance between progress updates, set in Run.
  int64_t step_ = 1;
  int64_t next_progress_ = 0;
};

// Asks the progress only after the position passes the next threshold; for example, with a step of
// 50, positions 0, 50 and so on trigger updates.
bool Merge::Cancelled(BufFile* file) {
  if (progress_ == nullptr) return false;
  const int64_t position = BufFileTell(file);
  if (position < next_progress_) return false;
  next_progress_ = position + step_;
  return progress_->Update(position);
}

int Merge::Run(const std::string& first, const Wf2HeaderBlock& header) {
  OpenFile source(BufFileOpen(first.c_str(), "rb").release());
  if (!source) return Fail("Cannot read the WF2 file " + first + ".");
  // The existing output is replaced only when the new one closes cleanly, so failure or cancel
  // keeps it.
  if (!out_->OpenReplacing(output_path_)) {
    return Fail("Cannot create " + output_path_ + ": " + std::strerror(out_->error()) + ".");
  }
  const int64_t size = BufFileSize(source.get());
  // For a 1000-byte file the step is 50; files under 20 bytes get a step of 1.
  step_ = std::max<int64_t>(size / kProgressSteps, 1);
  if (progress_ != nullptr) {
    progress_->Open("Merging WF2 Files to", output_path_,
                    "File Size: " + std::to_string(size) + " bytes", size);
  }
  // The header may carry the merged name, so it is written from the block rather than copied from
  // the file.
  out_->Write(header.data(), header.size());
  // Skips the file's own header, which was already written.
  BufFileSeek(source.get(), kWf2HeaderSize, 0);
  int state = 0;  // 0 before a strip, 1 in a strip, 2 in a frame
  for (Word word; ReadWord(source.get(), &word);) {
    if (state == 0 && Is(word, kWf2BeginStrip)) {
      state = 1;
    } else if (state == 1 && Is(word, kWf2BeginFrame)) {
      state = 2;
    } else if (state == 1 && Is(word, kWf2EndOfStrip)) {
      state = 0;
    } else if (state == 2 && Is(word, kWf2Polygon)) {
      if (!ReadPolygonBody(source.get(), word, &body_)) {
        return Fail("File reading error: " + first + " ends inside a polygon.");
      }
      out_->Write(word.data(), word.size());
      out_->Write(body_.data(), body_.size());
      // continue skips the generic write below, which would write the head a second time, and it
      // skips the cancel check.
      continue;
    } else if (state == 2 && Is(word, kWf2EndOfFrame)) {
      // Before the first source's frame-end word is written, each further source adds its polygons
      // for this frame in order, so they land inside the same frame.
      for (size_t i = 0; i < count_; ++i) {
        if (!sources_.AppendWf2MergeFrame(i, out_.get())) {
          return Fail("Cannot read the WF2 files to be merged with " + first + ".");
        }
      }
      state = 1;
    }
    // Strip and frame words, and any other words, are copied unchanged.
    out_->Write(word.data(), word.size());
    if (Cancelled(source.get())) {
      Finish();
      return kWf2Cancelled;
    }
  }
  // The loop also stops on a read error, which must not pass as the end of the file.
  if (BufFileError(source.get()) != 0) return Fail("Cannot read the WF2 file " + first + ".");
  sources_.CloseWf2MergeSources();
  if (progress_ != nullptr) progress_->Close();
  // Write errors appear here; closing cleanly is what replaces the output.
  const int error = out_->Close();
  out_.reset();
  if (error != 0) {
    Report("Cannot write " + output_path_ + ": " + std::strerror(error) + ".");
    return kWf2Failed;
  }
  return kWf2Ok;
}

}  // namespace

int MergeWf2Files(ScanProgress* progress, const std::string& output, const std::string& first,
                  const std::vector<std::string>& others) {
  // Every header is checked before the output is touched, and the first failure stops the merge
  // with its report.
  auto header = ReadSourceHeader(first);
  if (!header) return kWf2Failed;
  const Wf2Header geometry = DecodeWf2Header(*header);
  for (const std::string& other : others) {
    const auto other_header = ReadSourceHeader(other);
    if (!other_header) return kWf2Failed;
    if (!SameGeometry(geometry, DecodeWf2Header(*other_header))) {
      Report("Cannot merge " + other + " with " + first +
             ": their grid, frame size, strip and frame counts or motion differ.");
      return kWf2Failed;
    }
  }
  // The name changes only when there are further sources.
  if (!others.empty()) NameMerge(first, others, &*header);
  return Merge(progress, output, others).Run(first, *header);
}

}  // namespace kavrinth
