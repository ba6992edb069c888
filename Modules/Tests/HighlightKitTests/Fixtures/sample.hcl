# Network.
variable "region" {
  type    = string
  default = "eu-west-1"
}

resource "aws_instance" "web" {
  ami           = "ami-123"
  count         = 2
  monitoring    = true
  tags = {
    Name = "web-${var.region}"
  }
}
