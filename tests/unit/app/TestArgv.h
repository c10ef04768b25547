#pragma once

#include <string>
#include <vector>

// An argv of owned strings, the program name first and a null pointer after the last argument.
class TTestArgv {
public:
  explicit TTestArgv(std::vector<std::string> arguments, std::string program = "elant")
  {
    FStorage.push_back(std::move(program));
    for (std::string& a : arguments) FStorage.push_back(std::move(a));
    for (std::string& s : FStorage) FPointers.push_back(s.data());
    FPointers.push_back(nullptr);
  }
  TTestArgv(const TTestArgv&) = delete;
  TTestArgv& operator=(const TTestArgv&) = delete;

  int Argc() const { return static_cast<int>(FStorage.size()); }
  char** Argv() { return FPointers.data(); }

private:
  std::vector<std::string> FStorage;
  std::vector<char*> FPointers;
};
