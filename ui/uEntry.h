#pragma once

namespace zembra {

// The desktop program from start to end: single instance, hand-over of a second start, the
// main window and the message loop. Returns the process exit code.
int RunApplication(int argc, char** argv);

} // namespace zembra
