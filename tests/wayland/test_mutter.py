"""The display on GNOME's mutter 48 (Debian 13), headless without a GPU, which offers no layer
shell: it runs through mutter's Xwayland, with one monitor and with two, its X window fullscreen
and stretched over every monitor, showing what the headless snapshot of the same monitors
shows; a key, and a click on the second monitor, end it; the password dialog is the display
window's, centred on the primary and above it."""

import compositors
import vista


class Mutter(compositors.XwaylandTest):
    COMPOSITOR = compositors.Mutter


class MutterTwoMonitors(compositors.XwaylandTest):
    COMPOSITOR = compositors.MutterTwoMonitors


if __name__ == "__main__":
    vista.main()
