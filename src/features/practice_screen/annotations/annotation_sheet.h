#pragma once
// "标注与成员统计": the annotation panel over AnnotationSheetModel, and the editor dialog.
#include <optional>

#include <QWidget>

#include "features/practice_screen/annotations/annotation_editing.h"
#include "features/practice_screen/annotations/annotation_sheet_model.h"

class AnnotationCardDelegate;
class AnnotationListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;

class AnnotationSheet : public QWidget {
  Q_OBJECT
 public:
  AnnotationSheet(AnnotationSheetModel *model, QWidget *parent = nullptr);
  AnnotationSheetModel *model() const { return model_; }
  QListView *list() const { return list_; }
  AnnotationListModel *listModel() const { return rows_; }

  // A card's tap: seeks to its start, then asks to close.
  void jumpTo(int row);
  // A card's menu, opened at `at` (view coordinates).
  void openMenu(int row, QPoint at);

 signals:
  void closeRequested();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void refresh();
  void showEntries();
  void placeStatistics();
  void hoverAt(QPoint at);

  AnnotationSheetModel *model_;
  QPushButton *add_ = nullptr;
  QPushButton *export_ = nullptr;
  QPushButton *done_ = nullptr;
  QLabel *error_ = nullptr;
  QListView *list_ = nullptr;
  AnnotationListModel *rows_ = nullptr;
  AnnotationCardDelegate *cards_ = nullptr;
  QMenu *menu_ = nullptr;
  std::optional<PracticeAnnotation> menuFor_;
  int hoveredMenu_ = -1;
};

// "添加人工标注" / "编辑标注": the form; submitted() carries the annotation made.
class AnnotationEditor : public QWidget {
  Q_OBJECT
 public:
  AnnotationEditor(std::optional<PracticeAnnotation> annotation, std::int64_t positionMs, std::int64_t durationMs,
                   QString sourceId, QWidget *parent = nullptr);

  // "保存": the checks, then submitted() or the error line / the label's check.
  void submit();
  QString title() const;
  QLineEdit *labelField() const { return label_; }
  QLineEdit *startField() const { return start_; }
  QLineEdit *endField() const { return end_; }
  QLineEdit *membersField() const { return members_; }
  QComboBox *kindField() const { return kind_; }
  QString errorText() const;
  QString labelCheckText() const;

 signals:
  void submitted(PracticeAnnotation annotation);

 private:
  std::optional<PracticeAnnotation> annotation_;
  std::int64_t durationMs_;
  QString sourceId_;
  QComboBox *kind_ = nullptr;
  QLineEdit *label_ = nullptr;
  QLabel *labelCheck_ = nullptr;
  QLineEdit *start_ = nullptr;
  QLineEdit *end_ = nullptr;
  QLineEdit *members_ = nullptr;
  QLabel *error_ = nullptr;
};
