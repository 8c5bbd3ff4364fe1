#pragma once

namespace zembra {

// The helper's side of SmbHelperProcess: serves requests from `input` and answers on `output`
// until the program that started it closes the socket. The exit status of the helper.
int RunSmbHelper(int input, int output);

} // namespace zembra
