#!/usr/bin/env bash
# Builds the Windows programs (Release, static, stripped) with MinGW-w64 and packs them with
# the examples and a read-me into talpir-programmer-<version>-win64.zip.
# Usage: scripts/package-windows.sh; BUILD_DIR (default build-win-release) and JOBS (default 2)
# may be set. The archive is left in the build directory, and its path printed last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${BUILD_DIR:-$root/build-win-release}")
jobs=${JOBS:-2}
triple=x86_64-w64-mingw32

# rsvg-convert and icotool draw the window's icon from the project's drawing.
"$root/scripts/install-packages.sh" cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 zip \
  librsvg2-bin icoutils

version=$(sed -n 's/^project(talpir-programmer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=talpir-programmer-$version-win64

cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTALPIR_WITH_QT=OFF -DTALPIR_BENCH=OFF -DBUILD_TESTING=OFF \
  >/dev/null
# The window comes with the Win32 front end; without it the archive holds the command line.
targets=(talpir-flash)
# grep reads the whole list: with -q it would stop early, and pipefail count the writer's
# broken pipe as a failure.
if cmake --build "$build_dir" --target help | grep -w talpir-programmer >/dev/null; then
  targets+=(talpir-programmer)
fi
cmake --build "$build_dir" --target "${targets[@]}" -j "$jobs"

stage=$build_dir/$name
rm -rf "$stage" "$build_dir/$name.zip"
mkdir -p "$stage/examples"
for target in "${targets[@]}"; do
  exe=$(find "$build_dir/src" -name "$target.exe" -type f | head -n 1)
  "$triple-strip" -o "$stage/$target.exe" "$exe"
done
sh "$root/tests/win32/check_imports.sh" "$triple-objdump" "$stage"/*.exe
cp "$root"/examples/*.fwx "$stage/examples/"

# Notepad shows this as it is: UTF-8 with its mark, Windows line ends. Russian first, the
# operators' language; English after it.
window_ru="" window_en=""
if [ -f "$stage/talpir-programmer.exe" ]; then
  window_ru="talpir-programmer.exe   окно оператора: выберите порт (COM1...) и файл обновления,
                        нажмите СТАРТ."
  window_en="talpir-programmer.exe   the operator window: pick the port (COM1...) and the update
                        file, press СТАРТ."
fi
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' <<TEXT
Программатор ТАЛПИР $version для Windows (64 бит)
=================================================

${window_ru:+$window_ru
}talpir-flash.exe        программатор в командной строке, для сценариев и линий:
                          talpir-flash write --port COM3 examples\\demo.fwx
                          talpir-flash info ФАЙЛ
                          talpir-flash ports
                        "talpir-flash --help" описывает параметры и коды завершения.
examples\\               файлы обновления: demo.fwx (16 блоков по 1 КиБ), hello.fwx, и два,
                        которые программатор отвергает (damaged.fwx, empty.fwx).

Установка не нужна: распакуйте архив в любую папку и запустите. Программы используют только
библиотеки, которые есть в каждой Windows.

Какой COM-порт у устройства
  Подключите устройство, откройте "Диспетчер устройств" (Win+X, затем "Диспетчер
  устройств") и раскройте "Порты (COM и LPT)": там строка вида "USB-SERIAL CH340 (COM5)".
  Номер в скобках и есть порт. "talpir-flash ports" показывает тот же список.
  Порты COM10 и выше работают. Порт, занятый другой программой, открыть нельзя.

Драйверы USB-переходников
  Обычные переходники: CH340/CH341 (WCH), CP210x (Silicon Labs), FTDI (FT232R и др.),
  Prolific (PL2303). Windows 10 и 11 обычно ставят драйвер сами; если устройство стоит в
  "Других устройствах" с жёлтым знаком, установите драйвер с сайта производителя микросхемы.

SmartScreen
  Программа не подписана, поэтому при первом запуске Windows может показать "Windows
  защитила ваш компьютер". Нажмите "Подробнее", затем "Выполнить в любом случае". Если
  архив скачан из сети, можно также в свойствах zip-файла отметить "Разблокировать"
  до распаковки.

Где хранятся настройки
  В файле talpir-programmer.INI рядом с программой. Если такого файла там нет и в папку
  нельзя писать (например, C:\\Program Files), то в
  %APPDATA%\\talpir-programmer\\talpir-programmer.INI. Файл рядом с программой всегда главнее.

Что означает строка состояния
  Передача файла завершена.      устройство приняло все блоки
  Ошибка открытия файла.         файл обновления не открылся (нет файла, нет доступа)
  Файл повреждён: ... / Файл не содержит данных. / Файл слишком велик...
                                 файл отвергнут, ничего не отправлено
  Ошибка чтения эха =N           байт N блока вернулся не таким
  Ошибка версии.                 устройство отказалось от версии ПО
  default error. File damaged.   устройство четыре раза отвергло один блок
  Связь с устройством потеряна.  порт отказал во время передачи (вынут переходник)
  Устройство не отвечает.        (talpir-flash --timeout) устройство молчит дольше срока
  Окно "Невозможно открыть последовательный порт." - порта нет или он занят.
  После прерванной передачи начните заново; если устройство продолжает отказывать,
  выключите и включите его.

Линия: 38400 бод, 8 бит данных, без чётности, 1 стоп-бит, без управления потоком,
DTR и RTS выключены.


TALPIR Programmer $version for Windows (64-bit)
===============================================

${window_en:+$window_en
}talpir-flash.exe        the programmer on the command line, for scripts and production lines:
                          talpir-flash write --port COM3 examples\\demo.fwx
                          talpir-flash info FILE
                          talpir-flash ports
                        "talpir-flash --help" tells the options and the exit codes.
examples\\               update files: demo.fwx (16 blocks of 1 KiB), hello.fwx, and two the
                        programmer refuses (damaged.fwx, empty.fwx).

Nothing needs installing: unpack anywhere and run; the programs use only the DLLs every
Windows has.

The device's COM port: plug the device in, open Device Manager (Win+X, Device Manager) and
expand "Ports (COM & LPT)" ("Порты (COM и LPT)" on a Russian Windows): a line such as
"USB-SERIAL CH340 (COM5)" names the port. "talpir-flash ports" lists the same. Ports COM10
and above work; a port in use by another program cannot be opened.

USB-serial drivers: the usual adapters are CH340/CH341 (WCH), CP210x (Silicon Labs), FTDI
(FT232R and others) and Prolific (PL2303). Windows 10 and 11 mostly install the driver
themselves; a device under "Other devices" with a yellow mark needs the driver from the
chip maker's site.

SmartScreen: the programs are not signed, so the first start may show "Windows protected
your PC". Click "More info", then "Run anyway" (or tick "Unblock" in the downloaded zip's
Properties before unpacking).

Settings: in talpir-programmer.INI beside the program; when no such file is there and the
folder cannot be written (C:\\Program Files, say), in
%APPDATA%\\talpir-programmer\\talpir-programmer.INI. A file beside the program always wins.

The status line: "Передача файла завершена." done; "Ошибка открытия файла." the file did not
open; "Файл повреждён: ...", "Файл не содержит данных.", "Файл слишком велик..." the file was
refused, nothing sent; "Ошибка чтения эха =N" byte N of a block came back wrong; "Ошибка
версии." the device refused the software's version; "default error. File damaged." the
device refused one block four times; "Связь с устройством потеряна." the port failed during
the transfer; "Устройство не отвечает." (talpir-flash --timeout) the device stayed silent.
The box "Невозможно открыть последовательный порт.": the port is missing or in use. After an
aborted transfer start again; if the device keeps refusing, switch it off and on.

The line: 38400 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS off.
TEXT
} >"$stage/README.txt"

(cd "$build_dir" && zip -q -X -r "$name.zip" "$name")
ls -l "$stage"/*.exe
echo "$build_dir/$name.zip"
