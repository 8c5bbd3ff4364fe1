#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

namespace zembra {

// A child process whose standard output and standard error come through one pipe.
class IPipedProcess {
public:
    virtual ~IPipedProcess() = default;
    // Waits up to `ms` for the process to end; true once it has.
    virtual bool waitForExit(int ms) = 0;
    // How many bytes wait in the pipe.
    virtual qint64 bytesWaiting() = 0;
    // Reads up to `max` of the bytes that wait.
    virtual QByteArray read(qint64 max) = 0;
};

// Starting other programs: a tool whose output the program reads, and the elevated launch that
// stands in for the "runas" verb.
class IChildProcesses {
public:
    virtual ~IChildProcesses() = default;
    // Starts `program` (a path, or a name looked up on PATH) with its output through a pipe.
    // Nothing, with the system's text in `error`, when it cannot be started.
    virtual std::unique_ptr<IPipedProcess>
    startPiped(const QString& program, const QStringList& arguments, QString& error) = 0;
    // Starts `program` with administrator rights and does not wait for it. Above 32 once it is
    // launched; 32 or less when it cannot be (2: the program is not there).
    virtual int startElevated(const QString& program, const QStringList& arguments) = 0;
};

// The host: posix_spawn with a pipe, and pkexec for the elevated launch (the program itself when
// it already runs as root). With ZEMBRA_ELEVATION_STUB=FILE an elevated launch is written to
// FILE, passwords masked, and the program is started without elevation: tests use it.
class HostChildProcesses final : public IChildProcesses {
public:
    std::unique_ptr<IPipedProcess> startPiped(const QString& program, const QStringList& arguments,
                                              QString& error) override;
    int startElevated(const QString& program, const QStringList& arguments) override;
};

// Starts `program` with `channel` (one end of a socket pair) as its standard input and output,
// its signals at their defaults and no other descriptor of this process: the pid, or -1.
pid_t StartWithChannel(const QString& program, const QStringList& arguments, int channel);

// The command line as it is shown or written down: every "-password:" value masked.
QString MaskedCommandLine(const QString& program, const QStringList& arguments);

// Powering the computer off or restarting it. With ZEMBRA_POWER_STUB=FILE the request is
// written to FILE instead: tests and CI always set it.
class IPower {
public:
    virtual ~IPower() = default;
    // Restarts into the boot menu, where the system's recovery can be chosen. False when the
    // request could not be made.
    virtual bool restartToStartupOptions() = 0;
    virtual bool powerOff() = 0;
};

class HostPower final : public IPower {
public:
    bool restartToStartupOptions() override;
    bool powerOff() override;
};

} // namespace zembra
