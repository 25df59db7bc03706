// Which files the job's settings may be written over: the CFG file only when it is a
// settings file (never a layout, a PG file or binary data).
#pragma once

#include <string>

namespace kavrinth {

// Why the file at path (found as the readers find it) is no settings file: "it is a GDSII
// stream (its first record is HEADER)", "it is a PG file (Electromask)", "it holds binary
// data, not text (...)", "it is a directory". "" for text (an empty file too), for a file
// that cannot be read (read as no settings, as the readers do) and when there is none.
std::string NotSettingsFileReason(const std::string& path);

// The message for a settings file that could not be written, from the error of the
// writers ("'<path>': <reason>"): "The settings file '<path>' could not be written: <reason>."
std::string SettingsNotWrittenText(const std::string& error);

}  // namespace kavrinth
