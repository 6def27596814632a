"""The display on weston 14 (Debian 13), which offers no layer shell: it runs through weston's
Xwayland, with one output and with two, one fullscreen window over each output showing what the
headless snapshot of the same monitors shows; a key, and a click on the second output, end it;
the password dialog is the display window's, on the primary."""

import compositors
import vista


class Weston(compositors.XwaylandTest):
    COMPOSITOR = compositors.Weston


class WestonTwoOutputs(compositors.XwaylandTest):
    COMPOSITOR = compositors.WestonTwoOutputs


if __name__ == "__main__":
    vista.main()
