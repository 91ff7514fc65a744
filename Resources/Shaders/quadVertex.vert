#version 330 core
// One instanced quad per cell background, glyph, line, cursor or decoration. The instance layout is
// the renderer's 64-byte Quad: colour, texture rectangle, origin, size, kind, corner radius, layer.
layout(location = 0) in vec4 color;
layout(location = 1) in vec4 textureRect;   // left, top, right, bottom in 0...1
layout(location = 2) in vec4 originSize;    // origin.xy, size.xy in pixels, y downward
layout(location = 3) in vec4 kindRadiusLayer; // isTextured, cornerRadius, atlas page, unused

uniform vec2 viewportSize; // target size in pixels
uniform vec2 gridOrigin;   // grid origin inside the target, in pixels

out vec4 fragColor;
out vec2 fragTexCoord;
out vec2 fragLocal; // position inside the quad, in pixels
flat out vec2 fragSize;
flat out float fragKind;
flat out float fragRadius;
flat out float fragLayer;

void main()
{
    // Triangle strip corners: (0,0) (1,0) (0,1) (1,1).
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 local = corner * originSize.zw;
    vec2 pixel = gridOrigin + originSize.xy + local;
    vec2 ndc = vec2(pixel.x / viewportSize.x * 2.0 - 1.0, 1.0 - pixel.y / viewportSize.y * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
    fragColor = color;
    fragTexCoord = mix(textureRect.xy, textureRect.zw, corner);
    fragLocal = local;
    fragSize = originSize.zw;
    fragKind = kindRadiusLayer.x;
    fragRadius = kindRadiusLayer.y;
    fragLayer = kindRadiusLayer.z;
}
