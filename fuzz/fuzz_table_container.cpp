// The table container reader (configuration and project files) and the
// configuration table on top of it. Whatever reads must also write back and
// read again to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_table.h"
#include "config/table_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qmk::config::TContainerTable table;
  if (qmk::config::ReadContainer(bytes, table)) {
    const std::string first = qmk::config::WriteContainer(table);
    qmk::config::TContainerTable again;
    if (!qmk::config::ReadContainer(first, again)) std::abort();
    if (qmk::config::WriteContainer(again) != first) std::abort();
  }
  qmk::config::TConfigTable config;
  if (config.Load(bytes)) {
    std::string value;
    config.ReadKey("0.4", value);
    int number = 0;
    config.ReadInt("1.5", number);
    qmk::config::TConfigTable back;
    if (!back.Load(config.Save())) std::abort();
    if (back.Records() != config.Records()) std::abort();
  }
  return 0;
}
