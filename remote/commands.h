#pragma once
// The text command interpreter: a line that starts with "/" is a command, any other a chat line. The
// chat entry, function keys, the host console, scripts, ZiZuv guests and the master server all send
// their lines here, each with its source.
//
// A line from outside (an outside program, another computer, the master server, a script such a line
// started, or a line typed with keys an outside program injected) never starts a program and never
// stores a line that would later run as local: "exec", "wait", "log", "ctrlf", "altf" and the key
// injection commands are refused for it, and the scripts it runs run as outside lines.
#include <cstdint>

namespace kvz {

enum CommandSource : int { kLocalLine = 0, kOutsideLine = 1 };

constexpr int kCommandReplyBytes = 128;
// Reply mode 1 writes results here instead of showing them (scripts and "say" read it).
extern char g_commandReply[kCommandReplyBytes];
// The host commands' reply (an English message text) when they return 2.
extern char g_hostReply[kCommandReplyBytes];
// Hide-text mode ("hidetext", ZZ_SFP flag 128).
extern int g_hideText;

void ExecuteCommandLine(const char* line, int replyMode, int source);
void ReplyOrShow(const char* text, int replyMode);
// Replies 40 "This command needs a parameter" and returns true when the text is empty.
bool RequireParameter(const char* text, int replyMode);
// 0, or 41 when the second word is missing. The number is the first word read as a decimal.
int SplitNumberAndWord(const char* text, int* number, char* word, int size);
// 0; 41 when the second word is missing; 47 when the first word is longer than one character.
int SplitKeyAndWord(const char* text, int* key, char* word, int size);
// Keys arrived from outside: the next line entered in the chat entry counts as an outside line.
void MarkOutsideKeys();

// The script data/script/<name>.kvz; its lines run with the source given.
void RunScriptAs(const char* name, int source);

// The host commands of a hosted game for a connection (0 this computer): 0 not a host command, 1 done,
// 2 the reply is in g_hostReply.
int ExecuteHostCommand(const char* line, int connection);

// A program started by "wait" still runs; lines that arrive meanwhile wait for it.
bool CommandWaitRunning();

}  // namespace kvz
