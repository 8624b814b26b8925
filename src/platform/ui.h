// The user interface: message boxes, the report of a failed run, the browser.
#pragma once


namespace plat {

// User interface.
// True for a console program: a Windows launcher whose header names the console
// subsystem (carrier-pack --console). Its error report goes to standard error.
bool isConsoleProgram();
// True when standard error is a console that no other process shares: one made for
// this program alone, which closes with it (started from Explorer, not from a prompt).
bool hasOwnConsole();
enum class Icon { Information, Error };
void messageBox(const char* text, const char* caption, Icon icon);
// The report of a failed run: on Windows on standard output with CR LF, beside its message box;
// on POSIX on standard error with LF, where a box's text would go too, so it is written once.
void writeReport(const char* text);
bool reportHasBox();
void openUrl(const char* url);

}  // namespace plat
