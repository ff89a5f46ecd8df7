// kolvane_icon_sizes IN OUT SIZE: writes the image IN scaled smoothly to fit SIZE x SIZE
// as the PNG OUT. The build makes the small app icon with it, so the program never
// decodes the full-size image while it starts.
#include <cstdio>
#include <cstdlib>

#include <QImage>
#include <QString>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kolvane_icon_sizes IN OUT SIZE\n");
    return 2;
  }
  const QImage image(QString::fromLocal8Bit(argv[1]));
  const int size = std::atoi(argv[3]);
  if (image.isNull() || size <= 0) {
    std::fprintf(stderr, "kolvane_icon_sizes: cannot read %s\n", argv[1]);
    return 1;
  }
  const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return scaled.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
