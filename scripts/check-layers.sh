#!/usr/bin/env bash
# Fails when a folder of src/ includes a file of a folder it does not build on: the core knows
# no face, the engine no window, and nothing includes what depends on it.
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
  [serial/qt]="link"
  [serial/win32]="link text"
  [window/qt]="window link update settings serial/qt"
  [window/win32]="window link update settings serial/win32 text"
  [cli]="link update serial/qt serial/win32 text files"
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
exit $status
