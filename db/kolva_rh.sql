-- Schema kolva_rh: employees. USERNAME is the database role the employee
-- logs in with; the requisition permissions hang on it.

create schema if not exists kolva_rh;

create table if not exists kolva_rh.funcionario (
    codigo_funcionario integer not null,
    constraint pk_funcionario primary key (codigo_funcionario)
);
alter table kolva_rh.funcionario
    add column if not exists nome                        varchar(100) not null default '',
    add column if not exists username                    varchar(63),
    add column if not exists codigo_empresa              integer,
    add column if not exists permite_reabrir_req_produto numeric(1) not null default 0,
    add column if not exists req_todos_prod_almoxarifado numeric(1) not null default 0,
    add column if not exists ativo                       numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_rh.funcionario', 'fk_funcionario_empresa',
     'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
-- One employee per login, so lookups by USERNAME give one answer.
create unique index if not exists ux_funcionario_username on kolva_rh.funcionario (username);
