#version 330 core
// One triangle that covers the whole target; texture coordinates run 0...1 over the target.
out vec2 texCoord;

void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    texCoord = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
