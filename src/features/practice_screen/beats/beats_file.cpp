/*
 * Turns a chosen file into PackBeats in stages: a bounded read, the parse, range checks on the raw
 * numbers and then the conversion. The order matters, since the conversion should see only a bpm
 * and count "1" time already found in range. File, parse and field errors become StateErrors whose
 * text suits a notice.
 */
#include "features/practice_screen/beats/beats_file.h"

#include <cmath>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "core/json/json.h"
#include "core/state_error.h"
#include "features/practice_screen/beats/beat_grid.h"
#include "features/practice_screen/support/practice_text.h"
#include "infrastructure/storage/file_descriptor.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

QString reasonOf(const FileSystemError &error) {
  // A code of 0 carries no system reason, and strerror would describe it as a success.
  return error.error() == 0 ? QStringLiteral("不是普通文件") : QString::fromLocal8Bit(std::strerror(error.error()));
}

// A chosen FIFO or device would block the read for good: only a regular file is read.
QByteArray readBeatsBytes(const QString &path) {
  try {
    UniqueFd fd = openRegularForReading(path);
    struct stat st {};
    // Refuses an oversized file before the buffer is allocated. A failing fstat is let through
    // because the read loop has its own limit.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > kMaxBeatsFileBytes) {
      throw StateError(QStringLiteral("beats.json 过大（超过 1 MB）"));
    }
    // A file that grows while it is read is cut at the limit and then refused.
    QByteArray text(kMaxBeatsFileBytes + 1, Qt::Uninitialized);
    std::int64_t got = 0;
    // A read may return less than asked, so it repeats until end of file or a full buffer. The
    // buffer is one byte over the limit: 1048576 bytes pass, while got = 1048577 proves the file
    // too long.
    while (got < text.size()) {
      const std::int64_t n = readSomeFrom(fd.get(), text.data() + got, text.size() - got, path);
      if (n == 0) break;
      got += n;
    }
    if (got > kMaxBeatsFileBytes) throw StateError(QStringLiteral("beats.json 过大（超过 1 MB）"));
    // The buffer was not initialised, so the part beyond the bytes read must be cut off before
    // parsing.
    text.truncate(static_cast<qsizetype>(got));
    return text;
  } catch (const FileSystemError &error) {
    throw StateError(QStringLiteral("无法读取 beats.json：") + reasonOf(error));
  }
}

// The file's JSON value. Editors on the desktop often save a byte-order mark first; the
// parser's own English reasons never reach the user.
Json parseBeatsJson(QByteArray text) {
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  try {
    return parseJson(text);
  } catch (const JsonReadError &) {
    throw StateError(QStringLiteral("beats.json 不是有效的 JSON"));
  }
}

}  // namespace

PackBeats readBeatsFile(const QString &path) {
  const Json root = parseBeatsJson(readBeatsBytes(path));
  if (!root.is_object()) throw StateError(QStringLiteral("beats.json 根节点须为对象"));
  const auto bpm = root.find("bpm");
  // An explicit null counts as a missing field and gets the same message.
  if (bpm == root.end() || bpm->is_null()) throw StateError(QStringLiteral("缺少 bpm 字段"));
  if (!bpm->is_number()) throw StateError(QStringLiteral("beats.json 的 bpm 须为数字"));
  const double value = bpm->get<double>();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(value >= kMinFileBpm && value <= kMaxFileBpm)) {
    throw StateError(QStringLiteral("beats.json 的 bpm 须在 40–240 之间"));
  }
  const auto oneTime = root.find("one_time");
  // The field is optional here; a value that is not a number is left to the conversion below.
  if (oneTime != root.end() && oneTime->is_number()) {
    const double seconds = oneTime->get<double>();
    // Seconds become milliseconds here: the bound of 1073741824 ms is 1073741.824 s. The fabs
    // admits a negative time of the same size, so callers must cope with a count "1" before the
    // video starts.
    if (!(std::fabs(seconds * 1000) <= double(kMaxCountSeekMs))) {
      throw StateError(QStringLiteral("beats.json 的 one_time 超出视频可用范围"));
    }
  }
  try {
    return PackBeats::fromBeatsToolJson(root);
  } catch (const JsonReadError &) {
    throw StateError(QStringLiteral("beats.json 的字段类型不对"));
  }
}

QString beatsImportedText(const PackBeats &beats) {
  QString text = QStringLiteral("已导入节拍 JSON（不是换 BGM）：BPM ") + QString::number(beats.bpm().value_or(0), 'f', 1);
  // Count "1" and the segments are mentioned only if the file had them; bpm is shown with one
  // decimal, as in 120.0.
  if (beats.count1Ms()) text += QStringLiteral(" · 「1」@ ") + practiceTime(*beats.count1Ms());
  if (!beats.segments().isEmpty()) {
    text += QStringLiteral(" · ") + QString::number(beats.segments().size()) + QStringLiteral(" 段");
  }
  return text;
}
