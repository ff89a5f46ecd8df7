#pragma once
// The parts of a pushed page: the page background, and a scrolling body whose one
// column is centred, at most a given width, with a margin around it.
class QScrollArea;
class QVBoxLayout;
class QWidget;

struct KoPageBody {
  QScrollArea *scroll = nullptr;  // goes into the page below its app bar
  QVBoxLayout *column = nullptr;  // the column's layout, no spacing set
};

KoPageBody makeKoPageBody(int maxWidth, int margin);

// Fills the page with the page colour and stacks the bar over the body.
void layoutKoPage(QWidget *page, QWidget *bar, QWidget *body);
