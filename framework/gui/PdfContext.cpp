/*
 * Records drawing calls as PDF page operators and writes them out as a one-page document. Shapes,
 * clips and glyphs become paths, already transformed to page coordinates, in the content stream,
 * while opacities and images are collected in lists and named by index. The state stack mirrors
 * the q and Q operators, so the two must move together. finish() closes open states, numbers the
 * objects and writes the file; the destructor writes nothing, so without that call there is no
 * output.
 */
#include "framework/gui/PdfContext.h"

#include <cmath>

namespace hvk
{
PdfContext::PdfContext (const juce::File& f, int w, int h)
    : file (f), width (juce::jmax (1, w)), height (juce::jmax (1, h))
{
    // The bottom state stays on the stack for good, so stack.back() is valid in every method. Its
    // clip is the whole page, at least 1 by 1.
    State s;
    s.clip = { 0.0f, 0.0f, (float) width, (float) height };
    stack.push_back (s);
}

PdfContext::~PdfContext() = default;

std::unique_ptr<PdfContext> createPdfContext (const juce::File& file, int width, int height)
{
    return std::make_unique<PdfContext> (file, width, height);
}

juce::String PdfContext::number (float v) const
{
    // Infinity and NaN have no PDF notation, so they become 0.
    if (! std::isfinite (v))
        v = 0.0f;

    juce::String s (v, 3);

    // Zeros are trimmed only behind a decimal point, as otherwise 100 would shrink to 1. So 1.500
    // becomes 1.5 and 2.000 becomes 2, while a tiny negative value ends as -0 and is written as 0.
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return s == "-0" ? juce::String ("0") : s;
}

void PdfContext::setOrigin (juce::Point<int> o)
{
    addTransform (juce::AffineTransform::translation ((float) o.x, (float) o.y));
}

void PdfContext::addTransform (const juce::AffineTransform& t)
{
    // The new transform applies first and the existing one after it, so nested origins add up in
    // the inner coordinate system.
    stack.back().transform = t.followedBy (stack.back().transform);
}

float PdfContext::getPhysicalPixelScaleFactor()
{
    // The determinant is the area scale, so its root is a mean length scale: 2 by 8 gives 4.
    return std::sqrt (std::abs (stack.back().transform.getDeterminant()));
}

void PdfContext::writePath (const juce::Path& path, const juce::AffineTransform& t)
{
    // PDF counts y upwards from the bottom edge, hence H - y at each point written. The flip
    // happens only on output; the points remembered below stay in the y-down page space.
    const auto H = (float) height;
    juce::Path::Iterator it (path);
    float lastX = 0.0f, lastY = 0.0f, startX = 0.0f, startY = 0.0f;

    while (it.next())
    {
        float x1 = it.x1, y1 = it.y1, x2 = it.x2, y2 = it.y2, x3 = it.x3, y3 = it.y3;
        t.transformPoints (x1, y1, x2, y2);
        t.transformPoint (x3, y3);

        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: content << number (x1) << ' ' << number (H - y1) << " m\n"; break;
            case juce::Path::Iterator::lineTo: content << number (x1) << ' ' << number (H - y1) << " l\n"; break;
            // Each cubic control point lies two thirds of the way from an end point to the
            // quadratic one: for start 0, control 3 and end 6 they are 2 and 4. The start is not
            // part of the element, which is why lastX and lastY are tracked.
            case juce::Path::Iterator::quadraticTo:
            {
                // The PDF has only cubics: raise the degree.
                const float c1x = lastX + (x1 - lastX) * (2.0f / 3.0f), c1y = lastY + (y1 - lastY) * (2.0f / 3.0f);
                const float c2x = x2 + (x1 - x2) * (2.0f / 3.0f), c2y = y2 + (y1 - y2) * (2.0f / 3.0f);
                content << number (c1x) << ' ' << number (H - c1y) << ' ' << number (c2x) << ' ' << number (H - c2y) << ' '
                        << number (x2) << ' ' << number (H - y2) << " c\n";
                break;
            }
            case juce::Path::Iterator::cubicTo:
                content << number (x1) << ' ' << number (H - y1) << ' ' << number (x2) << ' ' << number (H - y2) << ' '
                        << number (x3) << ' ' << number (H - y3) << " c\n";
                break;
            case juce::Path::Iterator::closePath: content << "h\n"; break;
            default: break;
        }

        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                lastX = startX = x1;
                lastY = startY = y1;
                break;
            case juce::Path::Iterator::lineTo:
                lastX = x1;
                lastY = y1;
                break;
            case juce::Path::Iterator::quadraticTo:
                lastX = x2;
                lastY = y2;
                break;
            case juce::Path::Iterator::cubicTo:
                lastX = x3;
                lastY = y3;
                break;
            // Closing moves the current point back to the start of the subpath, and a following
            // curve would begin there.
            case juce::Path::Iterator::closePath:
                lastX = startX;
                lastY = startY;
                break;
            default: break;
        }
    }
}

void PdfContext::writeClip (const juce::Path& devicePath, bool evenOdd)
{
    // The path must already be in page space. W intersects it with the current clip and n ends it
    // without painting; only a Q widens the clip again.
    writePath (devicePath, {});
    content << (evenOdd ? "W* n\n" : "W n\n");
    // Only bounds are tracked, so for a rotated or curved clip this rectangle can be larger than
    // the real region.
    stack.back().clip = stack.back().clip.getIntersection (devicePath.getBounds());
}

bool PdfContext::clipToRectangle (const juce::Rectangle<int>& r)
{
    juce::Path p;
    p.addRectangle (r.toFloat());
    p.applyTransform (stack.back().transform);
    writeClip (p, false);
    return ! isClipEmpty();
}

bool PdfContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    // All rectangles go into one path to clip to their union; clipping to them one by one would
    // leave only their intersection.
    juce::Path p;

    for (auto& r : list)
        p.addRectangle (r.toFloat());

    p.applyTransform (stack.back().transform);
    writeClip (p, false);
    return ! isClipEmpty();
}

void PdfContext::excludeClipRectangle (const juce::Rectangle<int>& r)
{
    juce::Path p;
    // Under the even-odd rule the hole inside this outer rectangle counts as outside. Where the
    // hole sticks out beyond it the rule flips, but the existing clip already cuts that area off.
    // The tracked bounds stay as they are, since a hole seldom shrinks them to a smaller
    // rectangle.
    p.addRectangle (stack.back().clip.expanded (1.0f));
    juce::Path hole;
    hole.addRectangle (r.toFloat());
    hole.applyTransform (stack.back().transform);
    p.addPath (hole);
    writePath (p, {});
    content << "W* n\n";
}

void PdfContext::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    juce::Path p (path);
    // The path's own transform comes first, then the state's, to reach the page space that
    // writeClip() expects.
    p.applyTransform (t.followedBy (stack.back().transform));
    writeClip (p, path.isUsingNonZeroWinding() == false);
}

bool PdfContext::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    return r.toFloat().transformedBy (stack.back().transform).intersects (stack.back().clip);
}

juce::Rectangle<int> PdfContext::getClipBounds() const
{
    const auto& s = stack.back();

    // A singular transform has no inverse, so no user-space bounds can be given. Otherwise the
    // result is rounded outwards and may slightly exceed the clip.
    if (s.clip.isEmpty() || s.transform.isSingularity())
        return {};

    return s.clip.transformedBy (s.transform.inverted()).getSmallestIntegerContainer();
}

bool PdfContext::isClipEmpty() const
{
    return stack.back().clip.isEmpty();
}

void PdfContext::saveState()
{
    stack.push_back (stack.back());
    content << "q\n";
}

void PdfContext::restoreState()
{
    // The bottom state is never popped, so a surplus call writes no Q without a matching q.
    if (stack.size() > 1)
    {
        stack.pop_back();
        content << "Q\n";
    }
}

void PdfContext::beginTransparencyLayer (float opacity)
{
    saveState();
    // The factor goes into later shapes one by one, not into a composited group. Nested layers
    // multiply: 0.5 inside 0.5 gives 0.25, and the restore in endTransparencyLayer() undoes it.
    stack.back().opacity *= opacity;
}

void PdfContext::endTransparencyLayer()
{
    restoreState();
}

void PdfContext::setFill (const juce::FillType& fill)
{
    stack.back().fill = fill;
}

void PdfContext::setOpacity (float opacity)
{
    stack.back().fill.setOpacity (opacity);
}

int PdfContext::alphaState (float alpha)
{
    // The index becomes the resource name /A followed by the number, so entries must keep their
    // position until finish(). Values closer than 0.001 share an entry, such as 0.5 and 0.5004.
    for (size_t i = 0; i < alphas.size(); ++i)
        if (std::abs (alphas[i] - alpha) < 0.001f)
            return (int) i;

    alphas.push_back (alpha);
    return (int) alphas.size() - 1;
}

void PdfContext::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    const auto& s = stack.back();
    juce::Colour colour = s.fill.colour;

    // Fills are written as one flat colour: a gradient gives the colour at its middle, a tiled
    // image gives grey.
    if (s.fill.isGradient() && s.fill.gradient != nullptr)
        colour = s.fill.gradient->getColourAtPosition (0.5);
    else if (s.fill.isTiledImage())
        colour = juce::Colours::grey;

    const float alpha = colour.getFloatAlpha() * s.fill.getOpacity() * s.opacity;

    if (alpha <= 0.0f || path.isEmpty())
        return;

    // Opacity and colour are set anew for each fill, so nothing has to be tracked when a Q resets
    // them.
    content << "/A" << alphaState (alpha) << " gs " << number (colour.getFloatRed()) << ' ' << number (colour.getFloatGreen()) << ' '
            << number (colour.getFloatBlue()) << " rg\n";
    writePath (path, t.followedBy (s.transform));
    content << (path.isUsingNonZeroWinding() ? "f\n" : "f*\n");
}

// The flag is ignored: the rectangle is painted over what is there, like other fills.
void PdfContext::fillRect (const juce::Rectangle<int>& r, bool)
{
    fillRect (r.toFloat());
}

void PdfContext::fillRect (const juce::Rectangle<float>& r)
{
    juce::Path p;
    p.addRectangle (r);
    fillPath (p, {});
}

void PdfContext::fillRectList (const juce::RectangleList<float>& list)
{
    juce::Path p;

    for (auto& r : list)
        p.addRectangle (r);

    fillPath (p, {});
}

void PdfContext::drawLine (const juce::Line<float>& line)
{
    juce::Path p;
    // The line becomes a filled outline one unit thick before the transform, so it scales with the
    // drawing and uses the fill colour.
    p.addLineSegment (line, 1.0f);
    fillPath (p, {});
}

void PdfContext::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    if (! image.isValid())
        return;

    // Image space (0..w, 0..h) to page space: the PDF draws an image into the
    // unit square, flipped, under the current matrix.
    const auto full = t.followedBy (stack.back().transform);
    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    const auto H = (float) height;
    // Maps the unit square to image space with its top at y = 0, then to the page, then flips y. A
    // 40 by 20 image at the origin of a page 100 high gives 40 0 0 20 0 80: its lower edge is at
    // 80 and its upper edge at 100.
    const auto m = juce::AffineTransform::scale (w, -h).translated (0.0f, h).followedBy (full).followedBy (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, H));

    images.push_back (image.convertedToFormat (juce::Image::ARGB));
    // The q and Q keep this matrix and opacity from affecting later operators. The name /I uses
    // the position in the list, which is why the image is added first.
    content << "q /A" << alphaState (stack.back().fill.getOpacity() * stack.back().opacity) << " gs " << number (m.mat00) << ' '
            << number (m.mat10) << ' ' << number (m.mat01) << ' ' << number (m.mat11) << ' ' << number (m.mat02) << ' '
            << number (m.mat12) << " cm /I" << (int) images.size() - 1 << " Do Q\n";
}

void PdfContext::setFont (const juce::Font& font)
{
    stack.back().font = font;
}

const juce::Font& PdfContext::getFont()
{
    return stack.back().font;
}

void PdfContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    const juce::Font& font = stack.back().font;
    juce::Path outline;

    // Text is drawn as outlines, so the document needs no fonts. A glyph without an outline, such
    // as a space, draws nothing.
    if (auto face = font.getTypefacePtr())
        face->getOutlineForGlyph (glyphNumber, outline);

    if (outline.isEmpty())
        return;

    const float h = font.getHeight();
    // The outline is in units of the font height, so scaling by h brings it to size; the
    // horizontal scale stretches the width only.
    fillPath (outline, juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
}

bool PdfContext::finish()
{
    if (finished)
        return false;

    // Set before anything is written, so a failed attempt cannot be repeated by calling again.
    finished = true;

    // This must come before the content is measured, as it appends the missing Q operators to it.
    while (stack.size() > 1)
        restoreState();

    juce::MemoryOutputStream out;
    std::vector<juce::int64> offsets;
    const auto beginObject = [&]
    {
        // An object's number is its place in this list, so the order of the beginObject() calls
        // below has to match the numbers written into the references.
        offsets.push_back ((juce::int64) out.getPosition());
        out << (int) offsets.size() << " 0 obj\n";
    };

    // The bytes above 127 in the second line mark the file as binary for tools that would treat it
    // as text.
    out << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

    // 1 catalog, 2 pages, 3 page, 4 content, then one object per alpha state
    // and two per image (pixels and soft mask).
    const int firstAlpha = 5;
    // With two opacities and one image, the opacities are objects 5 and 6, the image is 7 and its
    // mask 8; a second image would start at 9.
    const int firstImage = firstAlpha + (int) alphas.size();

    beginObject();
    out << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    beginObject();
    out << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    beginObject();
    out << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << ' ' << height << "] /Contents 4 0 R /Resources << /ExtGState <<";

    for (size_t i = 0; i < alphas.size(); ++i)
        out << " /A" << (int) i << ' ' << firstAlpha + (int) i << " 0 R";

    out << " >> /XObject <<";

    for (size_t i = 0; i < images.size(); ++i)
        out << " /I" << (int) i << ' ' << firstImage + 2 * (int) i << " 0 R";

    out << " >> >> >>\nendobj\n";

    beginObject();
    out << "<< /Length " << (int) content.getDataSize() << " >>\nstream\n";
    out.write (content.getData(), content.getDataSize());
    out << "\nendstream\nendobj\n";

    for (float a : alphas)
    {
        beginObject();
        out << "<< /Type /ExtGState /ca " << number (a) << " /CA " << number (a) << " >>\nendobj\n";
    }

    for (auto& image : images)
    {
        // PDF keeps colour and opacity apart, so pixels are split into three colour bytes and one
        // mask byte: a 10 by 10 image gives 300 and 100 bytes.
        juce::MemoryOutputStream rgb, alpha;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Colour c = data.getPixelColour (x, y);
                rgb.writeByte ((char) c.getRed());
                rgb.writeByte ((char) c.getGreen());
                rgb.writeByte ((char) c.getBlue());
                alpha.writeByte ((char) c.getAlpha());
            }

        // Taken before beginObject() adds its offset, so it is the number of the object about to
        // open. The mask has to follow directly to be selfIndex + 1.
        const int selfIndex = (int) offsets.size() + 1;
        beginObject();
        out << "<< /Type /XObject /Subtype /Image /Width " << image.getWidth() << " /Height " << image.getHeight()
            << " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " << selfIndex + 1 << " 0 R /Length " << (int) rgb.getDataSize()
            << " >>\nstream\n";
        out.write (rgb.getData(), rgb.getDataSize());
        out << "\nendstream\nendobj\n";

        beginObject();
        out << "<< /Type /XObject /Subtype /Image /Width " << image.getWidth() << " /Height " << image.getHeight()
            << " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " << (int) alpha.getDataSize() << " >>\nstream\n";
        out.write (alpha.getData(), alpha.getDataSize());
        out << "\nendstream\nendobj\n";
    }

    const auto xref = (juce::int64) out.getPosition();
    // The count includes the free entry for object 0. Entries must be exactly 20 bytes, which the
    // ten padded digits and the space before each line break ensure.
    out << "xref\n0 " << (int) offsets.size() + 1 << "\n0000000000 65535 f \n";

    for (auto offset : offsets)
        out << juce::String (offset).paddedLeft ('0', 10) << " 00000 n \n";

    out << "trailer\n<< /Size " << (int) offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
        << juce::String (xref) << "\n%%EOF\n";

    // A missing folder is reported as failure and not created.
    if (! file.getParentDirectory().isDirectory())
        return false;

    return file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace hvk
