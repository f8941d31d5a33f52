// What poppler's tools say about a printed PDF: its page count (pdfinfo), the images on its pages
// (pdfimages -list) and a page rendered to gray pixels (pdftoppm), plus the boxes of dark and light
// pixels in such a rendering.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace zot::test {

inline QString run_tool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// -1 when pdfinfo cannot read the file.
inline int PdfPageCount(const QString& pdf)
{
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(run_tool(QStringLiteral("pdfinfo"), {pdf}));
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

struct PdfImage {
    int page = 0;
    QString type;
    int width = 0;
    int height = 0;
    QString encoding;
    QString color;
    int bits = 0;
};

inline std::vector<PdfImage> PdfImages(const QString& pdf)
{
    std::vector<PdfImage> images;
    const QStringList lines = run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n');
    // Two heading lines; then "page num type width height color comp bpc enc ...".
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(u' ');
        if (f.size() < 9)
            continue;
        images.push_back({f[0].toInt(), f[2], f[3].toInt(), f[4].toInt(), f[8], f[5], f[7].toInt()});
    }
    return images;
}

// Page `page` of `pdf` in gray at `dpi` (a null image when pdftoppm fails).
inline QImage PdfPageRaster(const QString& pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    run_tool(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
                                          QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// The box of the pixels inside `within` that are dark (below 128) or, with `light`, light.
inline QRect PixelBox(const QImage& gray, QRect within, bool light = false)
{
    within &= gray.rect();
    int left = within.right() + 1, right = within.left() - 1, top = within.bottom() + 1, bottom = within.top() - 1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = within.left(); x <= within.right(); ++x)
            if ((line[x] < 128) != light) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return left > right ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace zot::test
