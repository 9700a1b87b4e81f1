#!/usr/bin/env bash
# Makes the screenshots the README shows (docs/screens/*.png): the program run in a real xterm
# (and kitty for the picture viewer) on a private X server by pixelterm, on a small card
# collection made for the purpose in a temporary directory. Screens the program does not have
# yet are left out. The PNGs are reduced to a palette so that each stays a few tens of KB.
#
#   PIXELTERM   the harness (default: ../shared/tools/pixelterm.py beside the project)
#   OUT_DIR     where the PNGs go (default docs/screens)
#   BUILD_DIR   the build directory (default build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${OUT_DIR:-$top/docs/screens}

pixelterm=${PIXELTERM:-}
if [ -z "$pixelterm" ]; then
  for candidate in "$top/../shared/tools/pixelterm.py" "$top/../../shared/tools/pixelterm.py"; do
    [ -f "$candidate" ] && pixelterm=$candidate && break
  done
fi
if [ -z "$pixelterm" ] || [ ! -f "$pixelterm" ]; then
  echo "screenshots: pixelterm.py not found; set PIXELTERM to its path" >&2
  exit 2
fi

# The terminals, the X server and the tools the harness drives (without the recommended extras).
tools=(xvfb xterm xdotool imagemagick x11-apps x11-utils kitty chafa libsixel-bin
       fonts-dejavu-core xfonts-base libgl1-mesa-dri)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$top/scripts/build.sh"
mkdir -p "$out"
work=$(mktemp -d /tmp/valderon-shots-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A few cards, imported through the data-file utility so that the files are the program's own.
mkdir -p "$work/cards"
cat > "$work/cards.csv" <<'CSV'
lastname,firstname,company,number,year,price,value,scanimage,notes
Aaron,Hank,Topps,317,1954,12.50,1250.00,AARON.PCX,"Rookie card
corner slightly worn"
Clemente,Roberto,Topps,164,1955,8.00,990.00,,
Koufax,Sandy,Topps,123,1955,6.75,620.00,,"signed on the back"
Mantle,Mickey,Bowman,253,1951,25.00,3400.00,,
Mays,Willie,Bowman,305,1951,20.00,2100.00,,
Robinson,Jackie,Leaf,79,1948,15.00,1800.00,,"kept in a sleeve"
Williams,Ted,Fleer,1,1959,3.50,240.00,,
CSV
"$build/valderon-db" -C "$work/cards" import "$work/cards.csv" >/dev/null
# Hank Aaron's scanned picture: a drawn card, written as a PCX file by ImageMagick.
/usr/bin/convert -size 240x336 gradient:'#1a3a8a-#8ab4e8' -fill '#f4e4c0' -draw 'roundrectangle 16,16 224,320 12,12' \
  -fill '#b03020' -draw 'circle 120,150 120,90' -fill '#1a3a8a' -font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -pointsize 22 -gravity south \
  -annotate +0+40 'HANK AARON' -colors 16 "PCX:$work/cards/AARON.PCX"

# Each shot: name, terminal, keys (delay:xdotool keys, comma separated), and the source whose
# screen it shows (left out when the tree has no such source, or its procedure is not built yet).
# The logo comes first at start; two keys pass it (one ends its first pause, one its wait).
logo="1.5:space,1.0:space"
kitty_logo="4.0:space,1.5:space"  # kitty takes longer to start
shots=(
  "main-menu|xterm|$logo|app/main_menu.cpp"
  "help|xterm|$logo,1.0:F1|help"
  "card-table|xterm|$logo,1.0:b|app/card_table.cpp"
  "card-form|xterm|$logo,1.0:b,1.0:Return|app/card_form.cpp"
  "picture-viewer|kitty|$kitty_logo,1.0:b,1.5:alt+g|app/show_card.cpp"
  "picture-viewer-symbols|xterm|$logo,1.0:b,1.5:alt+g|app/show_card.cpp"
)
[ -f "$build/KPZ.PCX" ] && shots=("logo|kitty|3.5:shift|app/show_logo.cpp" "${shots[@]}")  # shown while it waits for its key

for shot in "${shots[@]}"; do
  IFS='|' read -r name terminal keys source <<<"$shot"
  if [ ! -e "$top/$source" ] || { [ -f "$top/$source" ] && grep -q 'not_built(' "$top/$source"; }; then
    echo "screenshots: $name left out ($source is not built yet)"
    rm -f "$out/$name.png"
    continue
  fi
  rm -rf "$work/run" && cp -r "$work/cards" "$work/run"
  python3 - "$pixelterm" "$build/valderon" "$terminal" "$keys" "$work/run" "$work/$name.png" <<'PY'
import os, sys
harness, program, terminal, keys, cwd, png = sys.argv[1:]
sys.path.insert(0, os.path.dirname(harness))
import pixelterm
steps = []
for part in filter(None, keys.split(",")):
    delay, step_keys = part.split(":", 1)
    steps.append((float(delay), step_keys))
info = pixelterm.shot([program], terminal, png, cols=80, rows=25, cwd=cwd,
                      env={"COLORTERM": "truecolor"}, keys=steps, wait=2.0)
if not info["cmd_alive"]:
    sys.exit(f"the program ended before the {terminal} screenshot was taken")
PY
  /usr/bin/convert "$work/$name.png" -strip -define png:compression-level=9 "PNG8:$out/$name.png"
  echo "screenshots: $out/$name.png ($(stat -c %s "$out/$name.png") bytes)"
done
