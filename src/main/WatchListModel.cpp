/*
 * Shows the WatchList's lines as a flat Qt list model, reading each row from the list when asked.
 * The list's listener calls become the model's insert, reset and dataChanged notifications. The
 * model is the list's listener from construction to destruction, so the list must outlive it.
 */
#include "main/WatchListModel.h"

namespace tessar {

WatchListModel::WatchListModel(WatchList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {
  list_.setListener(this);
}

WatchListModel::~WatchListModel() {
  list_.setListener(nullptr);
}

int WatchListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.count();
}

QVariant WatchListModel::data(const QModelIndex& index, int role) const {
  // A row at or past the list's count gives an empty value instead of reading out of range.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.count()) return {};
  return QString::fromStdString(list_.line(index.row()));
}

void WatchListModel::beginInsertLine(int i) {
  beginInsertRows(QModelIndex(), i, i);
}

void WatchListModel::endInsertLine() {
  endInsertRows();
}

void WatchListModel::beginResetLines() {
  beginResetModel();
}

void WatchListModel::endResetLines() {
  endResetModel();
}

void WatchListModel::linesChanged(int first, int last) {
  emit dataChanged(index(first), index(last), {Qt::DisplayRole});
}

}  // namespace tessar
