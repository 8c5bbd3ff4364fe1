#pragma once

namespace zembra {

// An instance that pkexec started with administrator rights works for the user who asked for
// it: their home, settings and runtime folder, and the files it creates are theirs (the
// process's file-system identity becomes that user's, while programs it starts, such as the
// imaging tool, run with full rights). Call first thing in main(), before any thread starts:
// the file-system identity is a property of each thread, inherited by the threads made later.
// Does nothing unless the process runs as root with PKEXEC_UID set to a known user.
void AdoptInvokingUser();

} // namespace zembra
