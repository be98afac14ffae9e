# Sourced by the scripts that run end-to-end suites under Wine: boots one fresh prefix for
# the run into $prefix, removed again when the script exits; every host or window of the
# run starts in a copy of it. WINEDLLOVERRIDES is the caller's, set before the boot.
#   boot_wine_prefix NAME     (NAME starts the line that tells the boot's time)
boot_wine_prefix() {
  local name=$1 start=$SECONDS
  prefix=$(mktemp -d /tmp/quillmark-wine-XXXXXX)
  trap 'WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true; rm -rf "$prefix"' EXIT
  export WINEARCH=win64 WINEDEBUG=-all
  # Booted without a display: Wine starts no desktop for it.
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" wineboot --init > /dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
  echo "$name: prefix booted in $((SECONDS - start)) s"
}
