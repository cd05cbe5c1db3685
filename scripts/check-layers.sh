#!/usr/bin/env bash
# Fails when a folder of src/ includes a file of a folder it does not build on: the core knows
# no face, the engine no window, and nothing includes what depends on it; the core includes no
# toolkit, and a system's headers only in its platform files.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from (besides its own).
declare -A allowed=(
  [text]=""
  [files]="text"
  [update]=""
  [settings]="text files"
  [link]="update"
  [window]="link update settings"
  [serial]="link"
  [serial/posix]="serial link"
  [serial/win32]="serial link text"
  [window/qt]="window link update settings serial"
  [window/win32]="window link update settings serial text"
  [cli]="link update serial text files"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "src/$folder" ] || continue
  # Files directly in the folder; its subfolders are checked as folders of their own.
  while IFS=: read -r file included; do
    target=$(dirname "$included")
    [ "$target" = "$folder" ] && continue
    ok=0
    for allowed_folder in ${allowed[$folder]}; do
      [ "$target" = "$allowed_folder" ] && ok=1
    done
    if [ $ok -eq 0 ]; then
      echo "$file: includes $included, but src/$folder does not build on src/$target"
      status=1
    fi
  done < <(find "src/$folder" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h' |
    xargs -r grep -Ho '^#include "[^"]*/[^"]*"' | sed 's/#include "\(.*\)"/\1/')
done

# The core is plain C++20: its files include the standard library alone, by angle brackets. A
# system's own headers (<windows.h>, <unistd.h>) belong in its platform files, *_posix.cpp and
# *_win.cpp; a toolkit's (<QString>) in a face.
core_folders="text files update settings link window serial"
standard_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
  charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime
  cuchar cwchar cwctype deque exception execution filesystem format forward_list fstream functional
  future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
  scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant vector version"
standard_headers=" $(echo $standard_headers) "  # one line, one space apart
for folder in $core_folders; do
  while IFS=: read -r file header; do
    case "$file:$header" in *_posix.cpp:Q* | *_win.cpp:Q*) ;; *_posix.cpp:* | *_win.cpp:*) continue ;; esac
    case "$standard_headers" in *" $header "*) continue ;; esac
    echo "$file: includes <$header>, but src/$folder is plain C++: no toolkit, and system headers only in *_posix.cpp or *_win.cpp"
    status=1
  done < <(find "src/$folder" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*>' |
    sed -E 's/^([^:]*):.*<([^>]*)>/\1:\2/')
done
exit $status
