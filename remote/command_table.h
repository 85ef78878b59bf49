#pragma once
// The words of the text command interpreter, tried in order; inside the interpreter only.
namespace kvz {

struct CommandCall {
  const char* line;  // the whole line, "/" first
  const char* word;  // the command word (at most 15 characters)
  const char* rest;  // the text after the word and its blanks
  int replyMode;
  int source;
};

// True when a command of the table took the line.
bool RunTableCommand(const CommandCall& call);
// Starts the program of an "exec" or "wait" line; 0, or 47 when it cannot be started.
int StartCommandProgram(const char* text, bool wait);

}  // namespace kvz
