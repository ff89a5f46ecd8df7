#pragma once
// SHA-256 over OpenSSL's EVP interface: an incremental digest and a streamed
// whole-file digest that never holds more than one block of the file in memory.
#include <cstddef>
#include <memory>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  void update(const void *data, std::size_t size);
  void update(const QByteArray &data) { update(data.constData(), static_cast<std::size_t>(data.size())); }
  // The 32-byte digest; the object is reset and can hash a new message.
  QByteArray finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The 32-byte SHA-256 of the file's bytes, read as a stream. Blocks the calling
// thread; throws std::runtime_error when the file cannot be opened or read.
QByteArray sha256OfFile(const QString &path);

// The same digest as 64 lowercase hexadecimal digits.
QString sha256HexOfFile(const QString &path);

// sha256HexOfFile on a worker thread, awaited from the UI thread.
QCoro::Task<QString> sha256HexOfFileOnWorker(QString path);
