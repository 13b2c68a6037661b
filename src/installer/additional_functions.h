// Routines that no window owns: the licence loader, the folder chain, ending the tools of the
// product family, the message-pumping pause; and the shared ending steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/platform.h"
#include "installer/setup_state.h"

namespace nq::installer {

// Ends every running process whose executable name (or its file-name part) equals `exeName`,
// comparing with the letters a to z upper-cased and nothing else. Returns the last termination
// result (non-zero = success), 0 when nothing matched.
int TerminateProcessesNamed(System& system, std::string_view exeName);
// The same, for the processes whose program file lies inside one of `folders` (a process whose
// program file cannot be read is left alone).
int TerminateProcessesIn(System& system, std::string_view exeName,
                         const std::vector<std::string>& folders);
// Whether `path` lies inside `folder` (Windows paths, ASCII letters compared without case).
bool PathIsInside(std::string_view path, std::string_view folder);
// The matching rule alone: `entryName` as the process list gives it.
bool ProcessNameMatches(std::string_view entryName, std::string_view wantedName);

// Returns after `milliseconds`, dispatching every message that arrives meanwhile.
void PauseWithMessages(System& system, std::int16_t milliseconds);

// Shows the quit-confirmation box with the state's text; true for Yes.
bool ConfirmQuit(Dialogs& dialogs, const SetupState& state);

// Asks the platform to end the program once the current handler has run to its end.
void RequestEnd(Application& app);

// Creates every missing folder of `path`, from the left; the last component counts as a folder
// whether or not the path ends with "\". False at the first folder that cannot be created, and
// for a path that is empty without its trailing "\".
bool CreateDirectoryChain(std::string_view path);
// The same, adding each folder it made to `made` (without its trailing "\").
bool CreateDirectoryChain(std::string_view path, std::vector<std::string>* made);

// Loads the RCDATA resource `name` (a Rich Text Format document) into the licence page's view,
// after clearing it. A missing resource leaves the view cleared.
void LoadLicenseText(Platform& platform, std::string_view name);

}  // namespace nq::installer
