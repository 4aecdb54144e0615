// The per-job logs: one file per conversion in the state folder, with the source, the output, what the
// engine's task said while the job ran and its outcome; the newest 50 kept. Each engine has logs of its own.
#include <QDateTime>

#include "app/job_logs.h"
#include "app_test_support.h"
#include "engine/vidrel.h"
#include "runtime/logger.h"
#include "runtime/program_folder.h"

using app_test::TestFolder;

namespace {

// An engine with its media libraries bound.
struct BoundEngine {
  // Bound is true only if the media libraries loaded from the program folder; the tests that read
  // engine lines check it first, since those lines come from the libraries.
  BoundEngine() { Bound = Vidrel.LoadMediaLibraries(runtime::ProgramFolder()); }
  engine::TVidrel Vidrel;
  bool Bound = false;
};

// The engine reads the source the way a job's start does: its task logs what it found there.
void ReadSource(engine::TVidrel& vidrel, const QString& source) {
  // The tasks are cleared first so this call reads only the given source. A negative AddTask
  // result fails the test, with the engine's last error text as the message.
  vidrel.ClearTasks();
  QVERIFY2(vidrel.AddTask(app::ToLocalName(source)) >= 0, vidrel.LastErrorText().c_str());
}

QStringList LogNames(const QString& folder) {
  // Only regular files matching *.log are listed, sorted by name. For the timestamp-led names
  // below, that is oldest first, and other files such as notes.txt are skipped.
  return QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so the contains checks then fail and print an
  // empty text.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class JobLogsTest : public QObject {
  Q_OBJECT

 private slots:
  void logHoldsSourceOutputEngineLinesAndOutcome() {
    TestFolder folder;
    BoundEngine engine;
    QVERIFY(engine.Bound);
    app::JobLogs logs(engine.Vidrel, folder.LogFolder());
    // The info level lets through the engine's "[info]" lines that the checks below expect.
    runtime::Logger().SetLogLevel(runtime::llInfo);
    const QString path =
        logs.StartJob(QStringLiteral("/videos/holiday.avi"), QStringLiteral("/out/holiday.3gp"));
    QVERIFY(!path.isEmpty());
    // The log lies directly in the given folder, and its name carries the source's base name.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.LogFolder()).absoluteFilePath());
    QVERIFY(QFileInfo(path).fileName().contains(QStringLiteral("holiday")));
    ReadSource(engine.Vidrel, app_test::media::SoundMp3());
    // A line with no sender, logged while the job is open, must stay out of the job log.
    runtime::Log(nullptr, runtime::llError, "of no job");
    logs.FinishJob(QStringLiteral("Done"));
    // This source is read after FinishJob, so its name must not appear. The job log takes no lines
    // once the outcome is written.
    ReadSource(engine.Vidrel, app_test::media::Sound2600msWav());

    const QByteArray text = Contents(path);
    QVERIFY2(text.contains("source: /videos/holiday.avi\n"), text.constData());
    QVERIFY2(text.contains("output: /out/holiday.3gp\n"), text.constData());
    // The task's own lines and the libraries' lines for it, as "[level] sender: text".
    QVERIFY2(text.contains("[info] TFFLogger: Input #0, mp3, from '"), text.constData());
    QVERIFY2(text.contains("app_sound.mp3"), text.constData());
    QVERIFY2(!text.contains("of no job"), text.constData());
    QVERIFY2(!text.contains("app_2600ms.wav"), text.constData());
    QVERIFY2(text.endsWith("outcome: Done\n"), text.constData());
  }

  // Each JobLogs follows its own engine, so lines from one engine's task must not reach the other
  // engine's log even while both jobs are open.
  void enginesWorkingAtOnceKeepLogsApart() {
    TestFolder folder;
    BoundEngine first_engine;
    BoundEngine second_engine;
    QVERIFY(first_engine.Bound && second_engine.Bound);
    app::JobLogs first_logs(first_engine.Vidrel, folder.Folder(QStringLiteral("first")));
    app::JobLogs second_logs(second_engine.Vidrel, folder.Folder(QStringLiteral("second")));
    const QString first_path = first_logs.StartJob(app_test::media::SoundMp3(), QStringLiteral("/out/a.3gp"));
    const QString second_path =
        second_logs.StartJob(app_test::media::Sound2600msWav(), QStringLiteral("/out/b.3gp"));
    QVERIFY(!first_path.isEmpty() && !second_path.isEmpty());

    // Both reads happen after both StartJob calls, so both logs are open at once.
    ReadSource(first_engine.Vidrel, app_test::media::SoundMp3());
    ReadSource(second_engine.Vidrel, app_test::media::Sound2600msWav());
    first_logs.FinishJob(QStringLiteral("Done"));
    second_logs.FinishJob(QStringLiteral("Done"));

    const QByteArray first = Contents(first_path);
    const QByteArray second = Contents(second_path);
    QVERIFY2(first.contains("Input #0, mp3, from '"), first.constData());
    QVERIFY2(!first.contains("Input #0, wav"), first.constData());
    QVERIFY2(second.contains("Input #0, wav, from '"), second.constData());
    QVERIFY2(!second.contains("Input #0, mp3"), second.constData());
  }

  void newestFiftyAreKept() {
    TestFolder folder;
    const QString logs_folder = folder.Folder(QStringLiteral("logs"));
    // 60 logs of earlier runs, a minute apart, and a file that is no log.
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    QStringList old;
    // Names start with yyyyMMdd-HHmmss-zzz, so name order is age order. For example, at=11 gives
    // 20200101-001100-000-clip11.log.
    for (int at = 0; at < 60; ++at) {
      const QString name = first.addSecs(60 * at).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                           QStringLiteral("-clip%1.log").arg(at);
      // Opening for writing creates an empty file, which closes when the temporary QFile is
      // destroyed.
      QFile(logs_folder + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
      old << name;
    }
    // This file is not a log, so pruning must leave it in place.
    QFile(logs_folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);

    BoundEngine engine;
    app::JobLogs logs(engine.Vidrel, logs_folder);
    const QString path = logs.StartJob(QStringLiteral("/videos/new.avi"), QStringLiteral("/out/new.3gp"));
    logs.FinishJob(QStringLiteral("Done"));

    const QStringList kept = LogNames(logs_folder);
    // 60 old logs plus the new one make 61, trimmed to kKeptLogs.
    QCOMPARE(kept.size(), app::JobLogs::kKeptLogs);
    QVERIFY(kept.contains(QFileInfo(path).fileName()));
    // The 11 oldest went; the 49 newest of the earlier ones stayed.
    QCOMPARE(kept.mid(0, 49), old.mid(11));
    QVERIFY(QFileInfo::exists(logs_folder + QStringLiteral("/notes.txt")));
  }

  void folderIsTheUsersStateFolder_data() {
    // "(unset)" stands for a variable that is absent, which qputenv cannot express.
    QTest::addColumn<QByteArray>("stateHome");  // "(unset)": not set at all
    QTest::addColumn<QString>("folder");        // "~": the home folder
    QTest::newRow("XDG_STATE_HOME set") << QByteArray("/srv/state") << "/srv/state/tarvello/logs";
    QTest::newRow("XDG_STATE_HOME not set") << QByteArray("(unset)") << "~/.local/state/tarvello/logs";
    QTest::newRow("XDG_STATE_HOME empty") << QByteArray("") << "~/.local/state/tarvello/logs";
    // A relative XDG_STATE_HOME falls back to ~/.local/state, as an unset one does, following the
    // XDG base directory rule.
    QTest::newRow("XDG_STATE_HOME relative, so ignored")
        << QByteArray("state") << "~/.local/state/tarvello/logs";
  }

  void folderIsTheUsersStateFolder() {
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    // qgetenv returns empty for both an unset and an empty variable, so was_set is needed to
    // restore the right one of the two.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const bool was_set = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (stateHome == "(unset)") {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", stateHome);
    }
    // The environment is restored before the QCOMPARE, since a failed comparison returns at once
    // and would leave XDG_STATE_HOME changed for later tests.
    const QString found = app::JobLogs::DefaultFolder();
    if (was_set) {
      qputenv("XDG_STATE_HOME", saved);
    } else {
      qunsetenv("XDG_STATE_HOME");
    }
    folder.replace(QLatin1Char('~'), QDir::homePath());
    QCOMPARE(found, folder);
    engine::TVidrel vidrel;
    // A JobLogs built without a folder uses DefaultFolder, compared here under the restored
    // environment.
    QCOMPARE(app::JobLogs(vidrel).Folder(), app::JobLogs::DefaultFolder());
  }
};

TARVELLO_APP_TEST_MAIN(JobLogsTest)
#include "job_logs_test.moc"
