// The whole road for a small test layout, as the shells run it, in a scratch working
// directory: selvar, tabreng's counting and real pass over the chosen layers, the output
// converter of each layer at one of the outputs a user picks, and the PG -> GDSII engine
// back with the inverse scale.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace kavrinth::road {

// An output format as a user picks it: the converter's unit and scale, and the engine
// that reads the result back with the inverse scale.
struct RoadOutput {
  const char* name;
  const char* converter;
  const char* converter_options;
  const char* suffix;
  double nm_per_raw;  // the output's unit at the scale given
  int scale;
  const char* engine;
  const char* engine_options;
};

inline const RoadOutput kRoadOutputs[] = {
    {"Electromask", "ferolt", " microns 1.000000 -p -q", ".em", 100, 1, "corvitex", " -u:M"},
    {"Electromask at scale 2", "ferolt", " microns 2.000000 -p -q", ".em", 50, 2, "corvitex",
     " -u:M -scale 0.5"},
    {"Mann 3000", "mistrel", " microns 1.000000 -p -q -3000", ".dwm", 1000, 1, "corvaxen",
     " -u:M -3000 -scale 1.000000"},
    {"Mann 3600", "mistrel", " microns 1.000000 -p -q -3600", ".dwm", 10, 1, "corvaxen",
     " -u:M -3600 -scale 1.000000"},
};

// Tests name their output by its name.
inline void PrintTo(const RoadOutput& output, std::ostream* os) { *os << output.name; }

// A test name made of the output's letters and digits.
inline std::string RoadOutputTestName(const RoadOutput& output) {
  std::string name;
  for (const char* c = output.name; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What the converters and the engine back gave for one output.
struct RoadConversion {
  std::map<int, int32_t> converter_result;   // layer -> result
  std::map<int, std::string> converter_log;  // layer -> its lines in pg.log
  std::vector<int32_t> engine_results;
  std::vector<std::string> engine_logs;
  std::vector<std::string> returned;  // the GDSII files the engine wrote
};

class RoadWork {
 public:
  // Layers per engine run back: within the 64 the engines keep, so no two share a number.
  static constexpr int kLayersPerEngineRun = 50;
  // Converters run at once.
  static constexpr int kConvertersAtOnce = 4;

  RoadWork(std::string program_dir, std::string top)
      : programs_(std::move(program_dir)), top_(std::move(top)) {
    // The programs sync every file they write, and a road runs hundreds of them: on a
    // busy disk each sync can wait long enough to put a test past its time limit. Memory
    // holds a road's few megabytes; /tmp serves where there is no /dev/shm.
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/kavrinth-road-XXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        dir_ = pattern;
        break;
      }
    }
  }
  ~RoadWork() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  RoadWork(const RoadWork&) = delete;
  RoadWork& operator=(const RoadWork&) = delete;

  bool made() const { return !dir_.empty(); }
  std::string Work(const std::string& name) const { return dir_ + "/" + name; }

  std::string IntermediateName(int layer) const {
    char number[16];
    std::snprintf(number, sizeof number, "%02d.int", layer);
    return top_.substr(0, 6) + number;
  }

  int32_t Run(const std::string& program, const std::string& arguments) const {
    int32_t exit_code = 0;
    const int started =
        RunProgram({}, programs_ + "/" + program, dir_.c_str(), arguments, &exit_code, true);
    return started == 1 ? exit_code : -98;
  }

  // Scans `gds` (in the working directory) and runs tabreng's two passes over the layers
  // with the settings records given (FILLMODE, FEATURE, ...; the PG_OUTPUT record is
  // added) and the feature size given on its command line. Each result is kept; the job's
  // pg.log is what every conversion starts from.
  void RunEngine(const std::string& gds, const std::vector<int>& layers,
                 const std::string& settings, const std::string& feature = "0.500000") {
    layers_ = layers;
    scan_result =
        Run("selvar",
            "\"" + Work(gds) + "\" -max:8192 -sh -sea -elmcnt \"-o:" + Work(top_ + ".ssn") + "\"");
    std::string list, outputs = "PG_OUTPUT\r\n";
    for (int layer : layers) {
      list += (list.empty() ? "" : ",") + std::to_string(layer);
      outputs += std::to_string(layer) + " " + IntermediateName(layer) + "\r\n";
    }
    for (const char* name : {"pg.cfg", "gds.cfg"}) WriteFileText(Work(name), settings + outputs);
    const std::string base =
        "\"" + Work(gds) + "\" " + feature + " " + list + " " + top_ + " -s1.000000";
    counting_result = Run("tabreng", base + " -polycnt");
    real_result = Run("tabreng", base + " -polycnt:" + std::to_string(counting_result));
    engine_pg_log = ReadFileText(Work("pg.log"));
  }

  // Converts every layer's Intermediate file for the output and reads the results back:
  // each engine run back takes up to kLayersPerEngineRun layers, the n-th of them (from 1)
  // as its layer n.
  RoadConversion Convert(const RoadOutput& output) const {
    namespace fs = std::filesystem;
    RoadConversion run;
    // Each layer's converter runs in a directory of its own that holds the job's pg.log
    // and pg.cfg, as the working directory does after the engine: what it appends to
    // pg.log is its layer's alone, and a few run at once, so that a road of hundreds of
    // layers keeps within a test's time on a slow or busy machine.
    std::vector<int32_t> results(layers_.size());
    std::vector<std::string> logs(layers_.size());
    std::vector<std::string> files(layers_.size());
    std::atomic<size_t> next{0};
    auto convert = [&] {
      for (size_t i = next++; i < layers_.size(); i = next++) {
        const int layer = layers_[i];
        const std::string intermediate = IntermediateName(layer);
        const std::string own = Work("c" + std::to_string(layer));
        std::error_code error;
        fs::remove_all(own, error);
        fs::create_directory(own, error);
        WriteFileText(own + "/pg.log", engine_pg_log);
        fs::copy_file(Work("pg.cfg"), own + "/pg.cfg", error);
        fs::copy_file(Work(intermediate), own + "/" + intermediate, error);
        int32_t exit_code = 0;
        results[i] = RunProgram({}, programs_ + "/" + output.converter, own.c_str(),
                                intermediate + output.converter_options, &exit_code, true) == 1
                         ? exit_code
                         : -98;
        logs[i] = ReadFileText(own + "/pg.log").substr(engine_pg_log.size());
        const fs::path made = fs::path(own + "/" + intermediate).replace_extension(output.suffix);
        files[i] = Work("L" + std::to_string(layer) + output.suffix);
        fs::remove(files[i], error);
        if (fs::exists(made)) fs::rename(made, files[i], error);
        fs::remove_all(own, error);
      }
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < kConvertersAtOnce; ++k) workers.emplace_back(convert);
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < layers_.size(); ++i) {
      run.converter_result[layers_[i]] = results[i];
      run.converter_log[layers_[i]] = logs[i];
    }
    for (size_t first = 0; first < files.size(); first += kLayersPerEngineRun) {
      std::string sections, list;
      for (size_t i = first; i < std::min(files.size(), first + kLayersPerEngineRun); ++i) {
        const std::string section = "layer" + std::to_string(i - first);
        sections +=
            "[" + section + "]\r\nlayer=" + std::to_string(i - first + 1) + "," + files[i] + "\r\n";
        list += (list.empty() ? "" : ",") + section;
      }
      const std::string job = Work("back" + std::to_string(first) + ".job");
      WriteFileText(job, sections + "[General]\r\nlayers=" + list + "\r\n");
      const std::string gds = fs::path(job).replace_extension(".gds");
      run.engine_results.push_back(
          Run(output.engine, "\"@" + job + "\" \"-o:" + gds + "\"" + output.engine_options));
      run.engine_logs.push_back(ReadFileText(fs::path(job).replace_extension(".log")));
      run.returned.push_back(gds);
    }
    return run;
  }

  int32_t scan_result = -99, counting_result = -99, real_result = -99;
  std::string engine_pg_log;

 private:
  std::string programs_;
  std::string top_;
  std::string dir_;
  std::vector<int> layers_;
};

}  // namespace kavrinth::road
