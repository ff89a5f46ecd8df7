#pragma once
// The import page: pick a video, edit the proposed name and add it to the library.
// The behaviour lives in ImportVideoState; this widget draws it and forwards input.
// After an import the practice page takes this page's place (when there is one),
// else the page closes and the home page shows the new pack.
#include <functional>
#include <memory>

#include <QWidget>

#include "features/media_library/import_video_state.h"

class LocalPackRepository;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class VideoPicker;

struct ImportVideoDeps {
  LocalPackRepository *packs = nullptr;
  std::shared_ptr<VideoPicker> picker;
  // The practice page of a pack; empty until that screen exists.
  std::function<QWidget *(QString packId, bool resume)> practice;
};

class ImportVideoScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ImportVideoScreen(ImportVideoDeps deps, QWidget *parent = nullptr);

  ImportVideoState *state() const { return state_; }
  QToolButton *backButton() const { return back_; }
  QPushButton *pickButton() const { return pick_; }
  QPushButton *repickButton() const { return repick_; }
  QLineEdit *nameField() const { return name_; }
  QPushButton *saveButton() const { return save_; }
  QLabel *errorLabel() const { return error_; }
  QLabel *pickedLabel() const { return picked_; }
  // The save button shows its spinner in place of the label.
  bool showsSpinner() const;

 private:
  void refresh();
  void finish(const DancePack &pack);

  ImportVideoDeps deps_;
  ImportVideoState *state_;
  QToolButton *back_;
  QLabel *picked_;
  QPushButton *pick_;
  QPushButton *repick_;
  QWidget *nameBlock_;
  QLineEdit *name_;
  QLabel *error_;
  QPushButton *save_;
  QWidget *spinner_;
};
