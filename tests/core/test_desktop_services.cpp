// The scheduler against the desktop's real power and network services: UPower and
// NetworkManager played by python-dbusmock on a bus of the test's own. Apart from the threaded
// tests: Qt's D-Bus connection thread is not instrumented, so ThreadSanitizer cannot see its
// locks.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uScheduler.h"
#include "engine/uJob_FilesAndFolders.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/PrivateBus.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// Host whose only job is to record the text of each scheduler notice; the other calls do nothing.
class NoticeHost final : public ISchedulerHost {
public:
    void Refresh(const TSchedulerCounts&) override {}
    void SetTimerEnabled(bool) override {}
    void ShowShutdownCountdown() override {}
    void CloseForElevatedRestart() override {}
    void Notify(const TSchedulerNotice& notice) override { notices << notice.Text; }
    QStringList notices;
};

// Jobs backing up C:\src into C:\dst at 10:00 every day, on the fake clock.
class DesktopServicesTest : public ::testing::Test {
protected:
    // Temp and log paths, the working folders and a one-byte source file are set up on the host
    // side. XDG_RUNTIME_DIR is saved, then pointed at C:\run's host folder, and the elevated flag
    // is set. TearDown undoes both.
    void SetUp() override {
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\tmp", "C:\\run"})
            QDir().mkpath(platform.host(QString::fromUtf8(folder)));
        QDir().mkpath(platform.host(ApplicationDirectory()));
        QFile file(platform.host(QStringLiteral("C:\\src\\a.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a");
        file.close();
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.host(QStringLiteral("C:\\run"))));
        AppFlags().Elevated = true;
    }
    void TearDown() override {
        // Each job's worker is waited for before the environment and the flag are put back, so no
        // run continues past them.
        for (const auto& job : catalogue.Jobs())
            job->WaitForWorker();
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        AppFlags().Elevated = false;
    }
    // Adds a sync job that runs every day (entries 1 to 7 of DaysOfWeek) at the given times. The
    // returned reference stays valid because the heap object now owned by the catalogue does not
    // move.
    TJob_FilesAndFolders& addJob(const QString& name, QStringList times) {
        auto job = std::make_unique<TJob_FilesAndFolders>(name);
        job->DestinationPath = QStringLiteral("C:\\dst");
        job->Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
        job->Settings.Backup.BackupType = btSync;
        TSchedulingSettings& s = job->SchedulingSettings;
        s.SchedulingType = stDaysOfWeek;
        for (int d = 1; d <= 7; ++d)
            s.DaysOfWeek[d] = true;
        s.TimeTable = std::move(times);
        TJob_FilesAndFolders& ref = *job;
        catalogue.Jobs().push_back(std::move(job));
        return ref;
    }
    void at(int month, int day, int h, int m, int s) {
        platform.clock().set(QDateTime(QDate(2027, month, day), QTime(h, m, s)));
    }
    static TDateTime moment(int month, int day, int h, int m, int s) {
        return ToTDateTime(QDateTime(QDate(2027, month, day), QTime(h, m, s)));
    }
    // A run is counted when a job's last start time changed across one Tick. Each worker is waited
    // for, so the next tick sees finished results.
    void tick() {
        std::map<const TJob*, TDateTime> before;
        for (const auto& job : catalogue.Jobs())
            before[job.get()] = job->LastJobResult.StartTime;
        scheduler.Tick();
        for (const auto& job : catalogue.Jobs()) {
            if (job->LastJobResult.StartTime != before[job.get()])
                ++m_runs[job->stJobName];
            job->WaitForWorker();
        }
    }
    // value() gives 0 for a job that was never counted.
    int runs(const TJob& job) const { return m_runs.value(job.stJobName); }

    TestPlatform platform;
    TJobCatalogue catalogue;
    NoticeHost host;
    // The scheduler keeps the catalogue and host it is given, so they are declared before it and
    // built first.
    TScheduler scheduler{catalogue, host, TSchedulerSetup{}};

private:
    QByteArray m_runtime;
    QHash<QString, int> m_runs;
};

// The host's power and network services, played by dbusmock on a private bus: on battery a
// due run waits and on AC it starts; over a metered connection a share job waits and a drive
// job runs.
TEST_F(DesktopServicesTest, UPowerAndNetworkManagerOnAPrivateBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
    const QString upower = QStringLiteral("org.freedesktop.UPower");
    const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
    const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
    ASSERT_TRUE(bus.startTemplate(QStringLiteral("upower"), upower)) << bus.error().toStdString();
    ASSERT_TRUE(bus.startTemplate(QStringLiteral("networkmanager"), nm))
        << bus.error().toStdString();
    // The fake platform's power and network sources are replaced by the host ones, talking to
    // dbusmock on the private bus address.
    platform.platform().powerSource = std::make_unique<HostPowerSource>(bus.address());
    platform.platform().network = std::make_unique<HostNetworkState>(bus.address());

    // \\nas\backup is mapped to a host folder, so the share job has a reachable destination.
    QDir().mkpath(platform.host(QStringLiteral("C:\\nas")));
    ASSERT_TRUE(platform.shares().addShare(QStringLiteral("\\\\nas\\backup"),
                                           platform.host(QStringLiteral("C:\\nas"))));
    TJob_FilesAndFolders& laptop = addJob(QStringLiteral("Laptop"), {QStringLiteral("10:00:00")});
    // The laptop job is held on battery, and when the charge is below 50 %.
    laptop.OwnOptions.NotOnBattery = true;
    laptop.OwnOptions.MinBatteryCharge = 50;
    TJob_FilesAndFolders& share = addJob(QStringLiteral("Share"), {QStringLiteral("10:00:00")});
    share.DestinationType = dtNetwork;
    share.DestinationPath = QStringLiteral("\\\\nas\\backup");
    TJob_FilesAndFolders& drive = addJob(QStringLiteral("Drive"), {QStringLiteral("10:00:00")});
    for (TJob* job : std::initializer_list<TJob*>{&laptop, &share, &drive}) {
        // Each job last started at 10:00:01 on 1 March, so the 10:00 slot on 2 March is the next
        // one due. All but the laptop job are held on a metered network.
        job->LastJobResult.StartTime = moment(3, 1, 10, 0, 1);
        if (job != &laptop)
            job->OwnOptions.NotOnMeteredNetwork = true;
    }
    // On battery, at 30 %, which is below the laptop job's 50 % limit.
    ASSERT_TRUE(bus.setProperty(upower, QStringLiteral("/org/freedesktop/UPower"), upower,
                                QStringLiteral("OnBattery"), true))
        << bus.error().toStdString();
    ASSERT_TRUE(bus.setProperty(
        upower, QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"),
        QStringLiteral("org.freedesktop.UPower.Device"), QStringLiteral("Percentage"), 30.0))
        << bus.error().toStdString();
    // NetworkManager's template has no Metered yet: "yes" (1) is added as the daemon has it.
    ASSERT_TRUE(bus.call(nm, nmPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                         QStringLiteral("AddProperty"),
                         {nm, QStringLiteral("Metered"), QVariant::fromValue(QDBusVariant(1u))}))
        << bus.error().toStdString();

    // At 10:00:01 on 2 March the laptop job waits for the battery and the share job for the
    // metered network. The drive job runs despite its metered rule, since its destination is not a
    // share. Two notices are expected while two jobs wait.
    at(3, 2, 10, 0, 1), tick();
    EXPECT_EQ(runs(laptop), 0);
    EXPECT_EQ(runs(share), 0);
    EXPECT_EQ(runs(drive), 1);
    EXPECT_EQ(host.notices.size(), 2) << host.notices.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(bus.setProperty(upower, QStringLiteral("/org/freedesktop/UPower"), upower,
                                QStringLiteral("OnBattery"), false));
    ASSERT_TRUE(bus.setProperty(nm, nmPath, nm, QStringLiteral("Metered"), 4u)); // guess no
    // On AC and no longer metered, both held jobs run at 10:01. The drive job does not run again,
    // since its slot was already used, and no notice is added.
    at(3, 2, 10, 1, 0), tick();
    EXPECT_EQ(runs(laptop), 1);
    EXPECT_EQ(runs(share), 1);
    EXPECT_EQ(runs(drive), 1);
    EXPECT_EQ(host.notices.size(), 2);
}

} // namespace
} // namespace zembra::test
