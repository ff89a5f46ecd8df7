#include "features/media_library/pack_index_text.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include "core/json/json.h"
#include "core/json/json_array_elements.h"

namespace {

// Far deeper than a pack's record nests. A deeper text is parsed whole, under the parser's
// own limits.
constexpr int kPackNesting = 16;

// Fewer items than this per thread cost more to hand out than to do.
constexpr qsizetype kItemsPerTask = 64;

struct Range {
  qsizetype begin = 0;
  qsizetype end = 0;
};

// [0, count) cut into one range per pool thread, or fewer when the ranges would be small.
std::vector<Range> rangesOf(qsizetype count) {
  const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  const qsizetype step = std::max(kItemsPerTask, (count + threads - 1) / threads);
  std::vector<Range> ranges;
  for (qsizetype begin = 0; begin < count; begin += step) ranges.push_back({begin, std::min(count, begin + step)});
  return ranges;
}

// Work items shared by the calling thread and the pool threads that join it. A helper that
// starts after the last item was taken finds nothing to do, so the shared part outlives
// the call.
struct SharedItems {
  explicit SharedItems(size_t n) : count(n), errors(n) {}
  const size_t count;
  std::atomic<size_t> next{0};
  std::function<void(size_t)> work;
  std::vector<std::exception_ptr> errors;
  QMutex mutex;
  QWaitCondition allDone;
  size_t done = 0;

  void drain() {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      const QMutexLocker lock(&mutex);
      if (++done == count) allDone.wakeAll();
    }
  }
};

// Runs `work` on the index of every range and rethrows the failure of the first range that
// failed. The calling thread takes part and waits only for items that other threads have
// taken; pool threads join only when they are free at once. (QtConcurrent's blocking calls
// wait for the pool instead, which never returns when the caller holds its last thread.)
void forEachRange(const std::vector<Range> &ranges, const std::function<void(size_t)> &work) {
  auto items = std::make_shared<SharedItems>(ranges.size());
  items->work = work;
  QThreadPool *pool = QThreadPool::globalInstance();
  for (size_t helper = 1; helper < ranges.size(); ++helper) {
    if (!pool->tryStart([items] { items->drain(); })) break;
  }
  items->drain();
  {
    QMutexLocker lock(&items->mutex);
    while (items->done < items->count) items->allDone.wait(&items->mutex);
  }
  for (const std::exception_ptr &error : items->errors) {
    if (error) std::rethrow_exception(error);
  }
}

void keep(PackIndexRead &read, DancePack pack, const PackFix &fix) {
  if (fix) {
    if (std::optional<DancePack> fixed = fix(pack)) {
      read.fixed = true;
      read.packs.append(std::move(*fixed));
      return;
    }
  }
  read.packs.append(std::move(pack));
}

}  // namespace

PackIndexRead readPackIndex(const QByteArray &text, const PackFix &fix) {
  const std::string_view whole(text.constData(), size_t(text.size()));
  const std::optional<std::vector<std::string_view>> elements = jsonArrayElements(whole, kPackNesting);
  if (!elements) {
    // Not an array, a broken one or a deep one: the parse of the whole text says which.
    const Json json = parseJson(whole);
    if (!json.is_array()) throw JsonReadError("练习库索引格式无效");
    PackIndexRead read;
    for (const Json &element : json) keep(read, DancePack::fromJson(element), fix);
    return read;
  }
  // Each element is decoded on its own, so only one element's tree per thread is alive.
  const qsizetype count = qsizetype(elements->size());
  const std::vector<Range> ranges = rangesOf(count);
  std::vector<PackIndexRead> parts(ranges.size());
  forEachRange(ranges, [&](size_t part) {
    const Range range = ranges[part];
    PackIndexRead &read = parts[part];
    read.packs.reserve(range.end - range.begin);
    for (qsizetype i = range.begin; i < range.end; ++i) {
      keep(read, DancePack::fromJson(parseJson((*elements)[size_t(i)])), fix);
    }
  });
  PackIndexRead read;
  read.packs.reserve(count);
  for (PackIndexRead &part : parts) {
    read.fixed = read.fixed || part.fixed;
    for (DancePack &pack : part.packs) read.packs.append(std::move(pack));
  }
  return read;
}

void encodeMissingPacks(const QList<DancePack> &packs, QList<QByteArray> &texts) {
  std::vector<qsizetype> missing;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (texts[i].isEmpty()) missing.push_back(i);
  }
  // Detached here, so the threads below write to distinct entries of one unshared list.
  QByteArray *out = texts.data();
  const std::vector<Range> ranges = rangesOf(qsizetype(missing.size()));
  forEachRange(ranges, [&](size_t part) {
    const Range range = ranges[part];
    for (qsizetype k = range.begin; k < range.end; ++k) {
      const qsizetype i = missing[size_t(k)];
      out[i] = dumpJsonBytes(packs[i].toJson());
    }
  });
}

QByteArray joinPackIndex(const QList<QByteArray> &texts) {
  qsizetype size = 2;
  for (const QByteArray &text : texts) size += text.size() + 1;
  QByteArray index;
  index.reserve(size);
  index.append('[');
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (i > 0) index.append(',');
    index.append(texts[i]);
  }
  index.append(']');
  return index;
}
