#version 330 core
in vec4 fragColor;
in vec2 fragTexCoord;
in vec2 fragLocal;
flat in vec2 fragSize;
flat in float fragKind;
flat in float fragRadius;
flat in float fragLayer;

uniform sampler2DArray coverage;   // one channel: glyph coverage
uniform sampler2DArray colorGlyphs; // premultiplied colour glyphs
// A texture may hold only the top rows of its page: page coordinates scaled to the texture's.
uniform float coverageRowScale;
uniform float colorRowScale;

out vec4 outColor;

void main()
{
    if (fragKind < 0.5) {
        float alpha = fragColor.a;
        if (fragRadius > 0.0) {
            // Signed distance to the rounded rectangle, smoothed over one pixel.
            vec2 half_ = fragSize * 0.5;
            float radius = min(fragRadius, min(half_.x, half_.y));
            vec2 q = abs(fragLocal - half_) - (half_ - vec2(radius));
            float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
            alpha *= clamp(0.5 - distance, 0.0, 1.0);
        }
        outColor = vec4(fragColor.rgb, alpha);
    } else if (fragKind < 1.5) {
        float c = texture(coverage, vec3(fragTexCoord.x, fragTexCoord.y * coverageRowScale, fragLayer)).r;
        outColor = vec4(fragColor.rgb, fragColor.a * c);
    } else {
        vec4 texel = texture(colorGlyphs, vec3(fragTexCoord.x, fragTexCoord.y * colorRowScale, fragLayer));
        // Blending multiplies by alpha, so undo the premultiplication first.
        vec3 rgb = texel.a > 0.0 ? texel.rgb / texel.a : vec3(0.0);
        outColor = vec4(rgb, texel.a * fragColor.a);
    }
}
