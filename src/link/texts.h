// Texts the operator sees from a transfer (UTF-8).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace talpir::link::texts {

// pattern with each %s replaced by the next of values, in order.
inline std::string fillIn(std::string_view pattern,
                          std::initializer_list<std::string_view> values) {
    std::string text(pattern);
    std::size_t from = 0;
    for (const std::string_view value : values) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

inline constexpr char kOutOfMemory[] = "Недостаточьно памяти";
inline constexpr char kPortNotOpened[] = "Невозможно открыть последовательный порт.";
inline constexpr char kFileNotOpened[] = "Ошибка открытия файла.";
inline constexpr char kEchoMismatch[] = "Ошибка чтения эха =";  // followed by the index
inline constexpr char kVersionError[] = "Ошибка версии.";
inline constexpr char kRefused[] = "default error. File damaged.";
inline constexpr char kDone[] = "Передача файла завершена.";
inline constexpr char kLinkLost[] = "Связь с устройством потеряна.";
inline constexpr char kNoAnswer[] = "Устройство не отвечает.";
inline constexpr char kAborted[] = "Передача прервана.";

// The status line beside the box when the port cannot be opened: %s is the port's name, then
// the system's words.
inline constexpr char kPortNotFound[] = "Порт %s не найден.";
inline constexpr char kPortBusy[] = "Порт %s занят другой программой.";
inline constexpr char kPortDenied[] = "Нет доступа к порту %s: не хватает прав.";
inline constexpr char kPortFailed[] = "Порт %s не открывается: %s.";
inline constexpr char kPortFailedNoWords[] = "Порт %s не открывается.";

// A transfer ended by a failure nobody expected (an exception out of the engine).
inline constexpr char kStoppedNoMemory[] = "Передача остановлена: недостаточно памяти.";
inline constexpr char kStoppedBy[] = "Передача остановлена сбоем: %s.";
inline constexpr char kStopped[] = "Передача остановлена сбоем.";

}  // namespace talpir::link::texts
