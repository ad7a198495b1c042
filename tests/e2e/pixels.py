# SPDX-License-Identifier: Zlib
"""The scene's pixels as the tests compare them: the pictures decoded by
ImageMagick, and the figure row's offset found in a window's contents."""

from tests.e2e.harness import raw

WIN_W, WIN_H = 640, 480
ROW_TOP, ROW_BOTTOM = 174, 265  # the figures' rows, inclusive


def picture_rgb(path, geometry):
    """The picture's pixels in `geometry` (WxH+X+Y) as RGB bytes."""
    return raw(["convert", path, "-alpha", "off", "-crop", geometry, "+repage", "-depth", "8", "rgb:-"])


def picture_rgba(path):
    return raw(["convert", path, "-depth", "8", "rgba:-"])


def rows_off_the_figures(window, background):
    """The first row, outside the figures' band, where `window` differs
    from `background` (both the window's 640 by 480 as RGB), or None."""
    stride = WIN_W * 3
    for y in list(range(0, ROW_TOP)) + list(range(ROW_BOTTOM + 1, WIN_H)):
        row = slice(y * stride, (y + 1) * stride)
        if window[row] != background[row]:
            return y
    return None


def find_row_offset(shot, background, figure, marines):
    """The row offset whose expected figure band equals the window's, or
    None. `shot` and `background` are the window's 640 by 480 as RGB;
    `figure` and `marines` are (RGBA pixels, width) of the two pictures."""
    side = 92

    def expected_pixel(x, y, r):
        for i in range(6):
            left = r - 100 * (i + 1)
            if left <= x < left + side:
                u = x - left
                if i == 1:
                    u = side - 1 - u  # mirrored
                pixels, width = marines if i == 5 else figure
                k = ((y - ROW_TOP) * width + u) * 4
                if pixels[k + 3] == 255:
                    return pixels[k:k + 3]
                if pixels[k + 3] != 0:
                    return None  # blended: not compared
        k = (y * WIN_W + x) * 3
        return background[k:k + 3]

    for r in range(768):
        good = True
        for y in range(ROW_TOP, ROW_BOTTOM + 1, 3):
            for x in range(0, WIN_W, 2):
                want = expected_pixel(x, y, r)
                k = (y * WIN_W + x) * 3
                if want is not None and shot[k:k + 3] != want:
                    good = False
                    break
            if not good:
                break
        if good:
            return r
    return None
