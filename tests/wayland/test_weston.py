"""The display on weston 14 (Debian 13), which offers no layer shell: it runs through weston's
Xwayland, its X window fullscreen over the whole output, and a key ends it."""

import compositors
import vista


class Weston(compositors.XwaylandTest):
    COMPOSITOR = compositors.Weston


if __name__ == "__main__":
    vista.main()
