"""The display on GNOME's mutter 48 (Debian 13), headless without a GPU, which offers no layer
shell: it runs through mutter's Xwayland, its X window fullscreen over the whole output, and a
key ends it."""

import compositors
import vista


class Mutter(compositors.XwaylandTest):
    COMPOSITOR = compositors.Mutter


if __name__ == "__main__":
    vista.main()
