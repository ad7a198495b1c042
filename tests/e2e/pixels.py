# SPDX-License-Identifier: Zlib
"""The scene's pixels as the tests compare them: the pictures decoded by
ImageMagick, and the figure row's offset found in a window's contents."""

from tests.e2e.base import raw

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


# The sun of the background: its leftmost column and top row, its width,
# and its colour. The figures never cover its widest row nor its top.
SUN_LEFT, SUN_TOP, SUN_WIDTH = 466, 116, 68
SUN = bytes((255, 236, 170))


def find_scaled_window(shot, width, background):
    """Where a window showing the scene is in `shot` (RGB, `width` wide),
    at what scale, and how far it differs from `background` there
    (`scaled_mismatch`): found by the sun, whose inside keeps its colour
    under any filter a compositor enlarges it with, then placed to the
    pixel by the background. ((x, y) of the contents' top-left corner,
    scale, mismatch), or None."""
    stride = width * 3
    left = right = top = None
    for y in range(len(shot) // stride):
        row = shot[y * stride:(y + 1) * stride]
        at = row.find(SUN * 3)
        while at >= 0 and at % 3:
            at = row.find(SUN * 3, at + 1)
        if at < 0:
            continue
        end = row.rfind(SUN)
        while end >= 0 and end % 3:
            end = row.rfind(SUN, 0, end + 2)
        top = y if top is None else top
        left = at // 3 if left is None else min(left, at // 3)
        right = end // 3 if right is None else max(right, end // 3)
    if top is None:
        return None
    # The filter blends the edge pixels: the inside is a pixel or so
    # smaller each way. Screens scale by quarters.
    scale = round((right - left + 2) / SUN_WIDTH * 4) / 4
    x = round((left + right + 1) / 2 - (SUN_LEFT + SUN_WIDTH / 2) * scale)
    y = round(top - SUN_TOP * scale)
    mismatch, corner = min((scaled_mismatch(shot, width, (x + dx, y + dy), scale, background), (x + dx, y + dy))
                           for dx in range(-2, 3) for dy in range(-2, 3))
    return corner, scale, mismatch


def scaled_mismatch(shot, width, corner, scale, background):
    """How far the window at `corner` in `shot` (RGB, `width` wide), drawn
    `scale` times as large, differs from `background` (the window's 640 by
    480 as RGB) off the figures' band: the mean difference of a channel,
    sampled at every fourth logical pixel's centre. A compositor's filter
    leaves a few units; another picture, place or size, tens."""
    x0, y0 = corner
    total = count = 0
    for y in list(range(0, ROW_TOP, 4)) + list(range(ROW_BOTTOM + 1, WIN_H, 4)):
        sy = y0 + int((y + 0.5) * scale)
        for x in range(0, WIN_W, 4):
            sx = x0 + int((x + 0.5) * scale)
            if not (0 <= sx < width and 0 <= sy * width * 3 < len(shot)):
                return 255
            i, j = (sy * width + sx) * 3, (y * WIN_W + x) * 3
            total += abs(shot[i] - background[j]) + abs(shot[i + 1] - background[j + 1]) + \
                abs(shot[i + 2] - background[j + 2])
            count += 3
    return total / count
