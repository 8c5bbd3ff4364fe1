#pragma once

namespace zembra {

// The program's own process: its scheduling priority.
class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // Sets the priority of every thread of the process to a nice value (idle 19, normal 0,
    // high -10, realtime -20). A refusal (lowering nice needs privileges) is ignored.
    virtual void setNiceValue(int nice) = 0;
};

class HostProcessControl final : public IProcessControl {
public:
    void setNiceValue(int nice) override;
};

} // namespace zembra
