// The texts of the compilation's columns and the lazily read details of an
// item (type name, attributes, modification time), without any toolkit.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "compilation/compilation.h"

namespace qmk::compilation {

enum TColumn {
  kColumnName,
  kColumnPath,
  kColumnSize,
  kColumnType,
  kColumnModified,
  kColumnAttributes,
  kColumnCount
};

// Caption of a column (texts 6.0 to 6.5).
std::string ColumnCaption(int column);

// The letters R H S A D for the attribute bits 0x01 0x02 0x04 0x20 0x10.
std::string AttributeLetters(std::int32_t attributes);

// A date-time value (days since 30 Dec 1899) as "dd/mm/yyyy hh:nn:ss".
std::string FormatModified(double dateTime);
// Local broken-down time to a date-time value and back.
double DateTimeFromLocal(const std::tm& local);
std::tm LocalFromDateTime(double dateTime);
// A Unix time as a local date-time value at the two-second precision of DOS
// date-times.
double DosDateTimeFromUnix(std::int64_t unixSeconds);

// The current local time as a date-time value.
double CurrentDateTime();

// "minutes.seconds.milliseconds", numbers without leading zeros.
std::string DurationText(double seconds);

// The text of `column` for `node`. `showFolderSizes` is the "0.9" option.
std::string ColumnText(const TQueueNode& node, int column, bool showFolderSizes);

// Reads TypeName, Attributes and Modified of a node whose details are not
// loaded yet. `typeName` gives the type description of a path (the Qt side
// uses the MIME database); when null the MIME-less description "Folder" /
// "File" is used. False when the source is gone: the caller removes the node.
using TTypeNameSource = std::function<std::string(const std::string& path, bool isFolder)>;
bool LoadDetails(QueueItem& item, const TTypeNameSource& typeName = {});

}  // namespace qmk::compilation
