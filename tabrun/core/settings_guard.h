// Which files the job's settings may be written over: the CFG file only when it is a
// settings file (never a layout, a PG file or binary data), and the working directory's
// pg.cfg and gds.cfg only when they are the copies Tabrun wrote there last; another file of
// those names is kept under a name of its own first, and never removed. The record of the
// copies written lasts from one session to the next in the settings store.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/app_profile.h"

namespace kavrinth {

struct TabrunJob;

// Why the file at path (found as the readers find it) is no settings file: "it is a GDSII
// stream (its first record is HEADER)", "it is a PG file (Electromask)", "it is a job log of
// Tabrun (...)", "it holds binary
// data, not text (...)", "it is a directory". "" for text (an empty file too), for a file
// that cannot be read (read as no settings, as the readers do) and when there is none.
std::string NotSettingsFileReason(const std::string& path);

// Why a text file at path cannot become the CFG file although it is text: it holds no
// settings record (no key of either set where a record starts, nor a PG key line), as a
// note of the user's or another program's text would not. "" when it holds one, when it
// is empty or blank (the job's settings go there) and when it cannot be read.
std::string NoSettingsRecordReason(const std::string& path);

// The message for a settings file that could not be written, from the error of the
// writers ("'<path>': <reason>"): "The settings file '<path>' could not be written: <reason>."
std::string SettingsNotWrittenText(const std::string& error);
// The same for any file: "<what> '<path>' could not be written: <reason>."
std::string NotWrittenText(const std::string& what, const std::string& error);

// A file of the working directory about to be replaced by the job's copy, and the name
// it is kept under.
using KeptCopy = std::pair<std::string, std::string>;

// Before the job's copy bytes are written to path (the working directory's pg.cfg or
// gds.cfg): a file there that is not Tabrun's copy is moved to the first free name
// <name>.kept, <name>.kept2, ... and added to *kept. Tabrun's copy holds these bytes, or
// those Tabrun wrote there last (in this session or, as recorded, in an earlier one), or
// (when there is no record of that path) bytes for which in_copy_shape says they have the
// shape Tabrun writes. 0, or -1 with *error ("'<path>': <reason>") when it could not be
// moved; the file then stays where it was.
int KeepForeignCopy(const TabrunJob& job, const std::string& path, std::string_view bytes,
                    const std::function<bool(std::string_view)>& in_copy_shape,
                    std::vector<KeptCopy>* kept, std::string* error);

// Notes that Tabrun wrote these bytes to path, the copy it wrote there last.
void RecordCopyWritten(const TabrunJob& job, const std::string& path, std::string_view bytes);

// Removes the copy at path when it still holds the bytes Tabrun wrote there last; a file
// written since by someone else stays. True when no copy of Tabrun's is left there.
bool RemoveCopyAsWritten(const TabrunJob& job, const std::string& path);

// Tells the user which files were kept, and under which names.
void ShowKeptCopies(const std::vector<KeptCopy>& kept);

// The record of the copies written, in the settings store: the values SettingsCopy1,
// SettingsCopy2, ... each "<size>:<digest> <path>" of one copy, the newest last. Loading
// adds the stored ones to the job's record (a value that cannot be read is passed over);
// saving stores those whose file is still there, the newest kMaxStoredCopies, and removes
// the values beyond them. Save: 1 on success, 0 on failure.
inline constexpr int kMaxStoredCopies = 32;
void LoadCopiesWritten(const TabrunJob& job, const CAppProfile& profile);
int SaveCopiesWritten(const TabrunJob& job, const CAppProfile& profile);

}  // namespace kavrinth
