// The watch box's model: the lines of the watch list as they are, row for row. The list
// tells the model of each change, so the box never keeps a copy of its own.
#pragma once

#include <QAbstractListModel>

#include "app/WatchList.h"

namespace tessar {

class WatchListModel : public QAbstractListModel, private WatchListListener {
  Q_OBJECT

 public:
  explicit WatchListModel(WatchList& list, QObject* parent = nullptr);
  ~WatchListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  void beginInsertLine(int i) override;
  void endInsertLine() override;
  void beginResetLines() override;
  void endResetLines() override;
  void linesChanged(int first, int last) override;

  WatchList& list_;
};

}  // namespace tessar
