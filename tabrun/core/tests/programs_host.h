// A TranslateHost for tests that run the real engine and converters in the working
// directory (or answer the engine from a list), confirming every command line and every
// Continue prompt.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"
#include "tabrun/core/translate.h"
#include "testing/temp_dir.h"

namespace kavrinth::test_support {

class ProgramsHost : public TranslateHost {
 public:
  int RunEngine(const std::string& program, const ProgramArguments& arguments,
                int32_t* exit_code) override {
    ++engine_runs;
    if (!engine_results.empty()) {
      WriteBytes(fake_log, "engine log\r\n");
      *exit_code = engine_results.front();
      engine_results.erase(engine_results.begin());
      return 1;
    }
    return RunProgram(nullptr, program, working_dir.c_str(), arguments, exit_code, true);
  }
  int RunConverter(const std::string& program, const ProgramArguments& arguments,
                   int32_t* exit_code, std::string* error_output) override {
    ++converter_runs;
    return RunProgram(nullptr, program, working_dir.c_str(), arguments, exit_code, true, nullptr,
                      error_output);
  }
  void SetStatus(const std::string&) override {}
  bool ConfirmCommand(const std::string&) override { return true; }
  bool AskContinue(const std::string&) override { return true; }
  bool ShowLog(const std::string&, std::string*) override { return true; }
  void TranslationFinished() override {}

  std::string working_dir;
  std::vector<int32_t> engine_results;  // answered without running, in order
  std::string fake_log;                 // written by each answered run
  int engine_runs = 0;
  int converter_runs = 0;
};

}  // namespace kavrinth::test_support
