// Checks what CTest registered for every test: each has a time limit, and each test of a
// GoogleTest executable has the time limit and the environment its CMake entry gave it.
//
//   test_properties_check <ctest> <build directory> <manifest>
//
// The manifest holds one line per executable: its path, its time limit and its
// environment (a ';' list), separated by tabs. CTest's own description of the tests
// (ctest --show-only=json-v1) is what is compared, so a property that CMake dropped or
// paired with the wrong name on the way is caught.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTextStream>

namespace {

struct Expected {
  double timeout = 0;
  QStringList environment;
};

QMap<QString, Expected> ReadManifest(const QString& path, QStringList* faults) {
  QMap<QString, Expected> manifest;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    faults->append("cannot read the manifest " + path);
    return manifest;
  }
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    if (fields.size() != 3) {
      faults->append("manifest line without three fields: " + line);
      continue;
    }
    manifest[fields[0]] = {fields[1].toDouble(), fields[2].split(';')};
  }
  return manifest;
}

QJsonArray RegisteredTests(const QString& ctest, const QString& build, QStringList* faults) {
  QProcess process;
  process.start(ctest, {"--test-dir", build, "--show-only=json-v1"});
  if (!process.waitForFinished(300000) || process.exitCode() != 0) {
    faults->append("ctest --show-only=json-v1 failed: " +
                   QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
  }
  return QJsonDocument::fromJson(process.readAllStandardOutput()).object()["tests"].toArray();
}

QJsonValue Property(const QJsonObject& test, const QString& name) {
  for (const QJsonValue& property : test["properties"].toArray()) {
    if (property["name"].toString() == name) return property["value"];
  }
  return QJsonValue::Undefined;
}

QStringList Strings(const QJsonValue& value) {
  QStringList strings;
  for (const QJsonValue& item : value.toArray()) strings.append(item.toString());
  return strings;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTextStream err(stderr);
  if (argc != 4) {
    err << "usage: test_properties_check <ctest> <build directory> <manifest>\n";
    return 2;
  }
  QStringList faults;
  const QMap<QString, Expected> manifest = ReadManifest(argv[3], &faults);
  const QJsonArray tests = RegisteredTests(argv[1], argv[2], &faults);
  if (tests.isEmpty()) faults.append("CTest lists no test");
  QSet<QString> executables_seen;
  for (const QJsonValue& value : tests) {
    const QJsonObject test = value.toObject();
    const QString name = test["name"].toString();
    const QJsonValue timeout = Property(test, "TIMEOUT");
    if (!timeout.isDouble() || timeout.toDouble() <= 0) {
      faults.append(name + ": no TIMEOUT");
    }
    const QString executable = test["command"].toArray().first().toString();
    const auto expected = manifest.find(executable);
    if (expected == manifest.end()) continue;
    executables_seen.insert(executable);
    if (timeout.toDouble() != expected->timeout) {
      faults.append(QString("%1: TIMEOUT %2, given %3")
                        .arg(name)
                        .arg(timeout.toDouble())
                        .arg(expected->timeout));
    }
    const QStringList environment = Strings(Property(test, "ENVIRONMENT"));
    if (environment != expected->environment) {
      faults.append(name + ": ENVIRONMENT [" + environment.join(", ") + "], given [" +
                    expected->environment.join(", ") + "]");
    }
  }
  // An executable whose tests CTest does not list (not built, or its list not read) has
  // none of its limits either.
  for (auto it = manifest.begin(); it != manifest.end(); ++it) {
    if (!executables_seen.contains(it.key())) faults.append(it.key() + ": no test registered");
  }
  // The first faults say what is wrong; a build that drops a property drops it everywhere.
  for (qsizetype i = 0; i < faults.size() && i < 40; ++i) err << faults[i] << "\n";
  QTextStream(stdout) << tests.size() << " tests checked, " << faults.size() << " fault(s)\n";
  return faults.isEmpty() ? 0 : 1;
}
