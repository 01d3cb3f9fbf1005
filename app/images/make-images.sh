#!/bin/sh
# Regenerates the program's pictures from Debian's icon packages.
# Needs: tango-icon-theme, famfamfam-silk, imagemagick (/usr/bin/convert).
# The build never runs this: the finished files are kept in the repository.
set -eu
cd "$(dirname "$0")"
T=/usr/share/icons/Tango
S=/usr/share/icons/silk/16x16
png() { cp "$2" "img_$1.png"; }
gif() { /usr/bin/convert "$2" -background none "img_$1.gif"; }
png 0   $T/32x32/status/dialog-information.png
png 3   $T/32x32/status/network-transmit-receive.png
png 4   $T/32x32/actions/system-search.png
png 5   $T/32x32/actions/mail-send-receive.png
png 6   $T/32x32/actions/address-book-new.png
png 7   $T/32x32/actions/edit-find.png
png 8   $T/32x32/devices/network-wired.png
png 100 $T/32x32/apps/utilities-system-monitor.png
png 101 $T/32x32/places/network-workgroup.png
gif 102 $T/16x16/status/network-transmit.png
gif 103 $T/16x16/status/network-receive.png
png 104 $T/16x16/apps/utilities-system-monitor.png
png 105 $T/16x16/mimetypes/application-x-executable.png
png 106 $T/32x32/apps/internet-web-browser.png
png 201 $T/16x16/actions/go-bottom.png
png 202 $T/16x16/actions/edit-undo.png
png 203 $S/page_white_delete.png
png 204 $S/page_white_wrench.png
png 205 $T/16x16/actions/media-playback-start.png
png 206 $T/16x16/actions/media-playback-stop.png
png 207 $S/cross.png
png 300 $T/32x32/status/network-receive.png
png 301 $S/tick.png
png 302 $S/cancel.png
png 303 $T/32x32/apps/preferences-system-network-proxy.png
gif 1000 $T/32x32/places/network-server.png
